/*
 * Keeps one process-wide Mersenne Twister and turns its 32-bit words into uniform and Gaussian
 * draws. Each draw ends in NextMersenneTwister, which refills the block of 624 words once it is
 * used up. GaussRandom makes two deviates at a time and keeps one, so the saved deviate belongs to
 * the generator's state and seeding has to drop it. The state is shared without a lock.
 */
#include "core/numerics/RandomNumbers.h"

#include <cmath>
#include <cstdlib>
#include <ctime>

#include "core/numerics/SpecialFunctions.h"

namespace {

constexpr int kStateSize = 624;
constexpr int kShift = 397;
constexpr uint32_t kMatrix = 0x9908b0dfu;
constexpr uint32_t kUpperBit = 0x80000000u;
constexpr uint32_t kLowerBits = 0x7fffffffu;
constexpr uint32_t kDefaultSeed = 5489u;

// The process-wide generator; position 625 marks one never seeded.
struct MersenneTwisterState {
  uint32_t words[kStateSize] = {};
  int position = kStateSize + 1;
};

// The second deviate of the last polar pair, returned by the next GaussRandom.
struct SavedGaussian {
  bool pending = false;
  double value = 0.0;
};

MersenneTwisterState gGenerator;
SavedGaussian gSavedGaussian;
bool gNumericsInitialised = false;

// Renews the block in place, in ascending order. From k = 227 on, the far word is one already
// renewed (227 + 397 - 624 = 0), so the order of the loops is part of the sequence.
void Refill(MersenneTwisterState& g) {
  auto twist = [](uint32_t upper, uint32_t lower, uint32_t far) {
    const uint32_t y = (upper & kUpperBit) | (lower & kLowerBits);
    return far ^ (y >> 1) ^ ((y & 1u) ? kMatrix : 0u);
  };
  int k = 0;
  for (; k < kStateSize - kShift; ++k) g.words[k] = twist(g.words[k], g.words[k + 1], g.words[k + kShift]);
  for (; k < kStateSize - 1; ++k)
    g.words[k] = twist(g.words[k], g.words[k + 1], g.words[k + kShift - kStateSize]);
  g.words[kStateSize - 1] = twist(g.words[kStateSize - 1], g.words[0], g.words[kShift - 1]);
  g.position = 0;
}

}  // namespace

void InitNumerics() {
  if (gNumericsInitialised) return;
  InitLogFactorialTable();
  SeedRandom();
  // SeedRandom must come first, because rand supplies this seed; two starts within one second get
  // the same sequence.
  SeedMersenneTwister(static_cast<uint32_t>(std::rand()));
  gNumericsInitialised = true;
}

void SeedRandom() { std::srand(static_cast<unsigned>(std::time(nullptr))); }

void SeedMersenneTwister(uint32_t seed) {
  gGenerator.words[0] = seed;
  for (int i = 1; i < kStateSize; ++i) {
    const uint32_t prev = gGenerator.words[i - 1];
    gGenerator.words[i] = 1812433253u * (prev ^ (prev >> 30)) + static_cast<uint32_t>(i);
  }
  // A position of 624 makes the next draw refill before it reads a word.
  gGenerator.position = kStateSize;
  gSavedGaussian.pending = false;
}

uint32_t NextMersenneTwister() {
  if (gGenerator.position > kStateSize) SeedMersenneTwister(kDefaultSeed);
  if (gGenerator.position >= kStateSize) Refill(gGenerator);
  uint32_t y = gGenerator.words[gGenerator.position++];
  y ^= y >> 11;
  y ^= (y << 7) & 0x9d2c5680u;
  y ^= (y << 15) & 0xefc60000u;
  y ^= y >> 18;
  return y;
}

double UniformRandom() { return NextMersenneTwister() * (1.0 / 4294967295.0); }

double PositiveUniformRandom() {
  double u;
  do {
    u = UniformRandom();
  } while (!(u > 0.0));
  return u;
}

// Draws points in the square from -1 to 1 until one falls inside the unit circle; r = 0 is refused
// as well, since the logarithm and the division need r > 0.
double GaussRandom() {
  if (gSavedGaussian.pending) {
    gSavedGaussian.pending = false;
    return gSavedGaussian.value;
  }
  double a, b, r;
  do {
    a = 2.0 * UniformRandom() - 1.0;
    b = 2.0 * UniformRandom() - 1.0;
    r = a * a + b * b;
  } while (!(r > 0.0 && r < 1.0));
  const double f = std::sqrt(-2.0 * std::log(r) / r);
  gSavedGaussian.value = a * f;
  gSavedGaussian.pending = true;
  return b * f;
}
