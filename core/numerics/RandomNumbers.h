// The program's random numbers: one 32-bit Mersenne Twister (MT19937) with
// uniform and Gaussian draws, plus the start-up initialisation of the
// numerics. Main thread only.
#pragma once

#include <cstdint>

// Start-up, once: fills the log-factorial table and seeds both the run-time
// library's generator and the Mersenne Twister from the time. Later calls do nothing.
void InitNumerics();

// Seeds the run-time library's generator (rand) with the time in seconds.
void SeedRandom();

// Standard MT19937 seeding. Also drops a pending Gaussian deviate, so that a
// fixed seed gives the same Gaussian sequence whatever came before.
void SeedMersenneTwister(uint32_t seed);

// Next output of MT19937; an unseeded generator starts from seed 5489.
uint32_t NextMersenneTwister();

// Uniform on [0, 1], both ends included.
double UniformRandom();
// Uniform on (0, 1].
double PositiveUniformRandom();
// Standard normal deviate (polar method; every second call returns the saved
// partner of the previous pair).
double GaussRandom();
