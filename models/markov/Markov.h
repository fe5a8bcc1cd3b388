// The Markov workspace: a continuous-time Markov chain of n states given by
// its rates. It answers the equilibrium occupancies, the relaxation of the
// occupancies from a start vector (decomposed once, then evaluated at any
// time) and the matrix of transition probabilities over an interval,
// exp(Q t). The kinetic model keeps one for the chain of its groups.
//
//   Markov m;
//   m.InitMarkov(2);
//   m.ZeroMatrix(m.RateMatrix());
//   m.RateMatrix()[0][1] = a;  m.RateMatrix()[1][0] = b;
//   m.SetRates(m.RateMatrix());
//   m.GetEquilibrium(p);           // (b, a) / (a + b)
//
// Storage is sized by the state count and kept while it stays the same, so
// repeated work at one n allocates nothing after the first use.
#pragma once

#include <complex>
#include <vector>

#include "models/markov/RowMatrix.h"

class Markov {
 public:
  static constexpr int kMaxStates = 5000;

  Markov() = default;

  // Prepares the workspace for n states and clears the complex flag. n < 2
  // ("less than 2 states in InitMarkov") and n above kMaxStates are refused
  // with a message, the workspace as it was. The same n keeps everything.
  void InitMarkov(int n);
  // Releases all storage; the state count becomes 0.
  void Free();

  int NStates() const { return n_; }
  // R: rows of the n x n rates, R[i][j] from state i to state j (1/s); the
  // diagonal is not used.
  double** RateMatrix() { return rates_.RowPointers(); }
  // Sets the n x n entries of the given matrix to 0.
  void ZeroMatrix(double** matrix) const;

  // Takes the rates (R itself may be passed) and computes the equilibrium.
  // When the reduced system is singular (a chain that falls apart) the
  // equilibrium keeps its former values and the result is false.
  bool SetRates(double** r);
  // The equilibrium occupancies; nothing for n < 2.
  void GetEquilibrium(double* p) const;

  // Decomposes the relaxation from p0 with the stored rates; nothing for n < 2.
  void SetInitialOccupancies(const double* p0);
  // The occupancies at time t after the start; nothing for n < 2.
  void GetOccupancies(double t, double* p);

  // P[u][v]: probability of state v at time t after state u at time 0,
  // from the stored rates. Exact also for complex and repeated eigenvalues:
  // where the eigenvectors cannot represent exp(Q t) accurately, it is
  // computed by Padé scaling and squaring instead.
  void GetTransitionMatrix(double t, double** P);

  // Set when a complex eigenvalue pair was met since the last InitMarkov.
  bool HasComplexEigenvalues() const { return complex_; }

  // The relaxation's time constants, n - 1 of them: 1/|value| per slot (a
  // complex pair a ± ib gives 1/|a| and 1/|b|).
  const std::vector<double>& TimeConstants() const { return tau_; }

 private:
  void BuildGenerator();
  void BuildReduced();
  bool SolveEquilibrium();
  bool DecomposeRelaxation(const double* p0);
  bool TransitionFromEigenvectors(double t, double** P);
  void TransitionByExponential(double t, double** P);
  void RefineGroup(const std::vector<int>& members, double value);

  int n_ = 0;
  bool complex_ = false;
  RowMatrix<double> rates_;
  std::vector<double> equilibrium_;
  std::vector<double> tau_;
  std::vector<unsigned char> realSlots_;
  RowMatrix<double> coefficients_;  // K: weight of slot k in occupancy i

  // Relaxation: slot values and, when the eigenvectors were unusable, the
  // start vector for exp(Q t).
  std::vector<double> slotValues_;
  bool relaxationByExponential_ = false;
  std::vector<double> start_;

  // Working storage.
  RowMatrix<double> generator_;  // G = Q transposed
  RowMatrix<double> q_;          // Q, for the exponential
  RowMatrix<double> reduced_;    // A: (n-1) x (n-1)
  RowMatrix<double> reducedInverse_;
  std::vector<double> reducedB_;
  RowMatrix<double> vectors_;  // right eigenvector rows
  RowMatrix<double> vectorsInverse_;
  RowMatrix<std::complex<double>> w_, wInverse_;
  std::vector<double> slots_;
  RowMatrix<double> nullWork_, nullVectors_;
  RowMatrix<double> transition_;
  std::vector<std::complex<double>> values_;
  std::vector<double> weights_;
};
