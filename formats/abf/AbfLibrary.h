// Our ABF file library: reads ABF 1.x and 2.x files (episodic, gap-free and
// variable-length event recordings; int16 and float32 samples) through the
// five calls the document readers rely on, and a binding of those calls
// that the program loads, frees and loads again as it did with the
// vendor's run-time library. The calls are plain functions of this program.
//
// Files are known by a handle; ABF_ReadOpen checks the whole header against
// the file, so a file it opens can be read to its end.
#pragma once

#include <span>
#include <string>

#include "formats/abf/AbfLibraryHeader.h"

namespace abflib {

// Opens the file and fills the header. maxSamples: the most samples (all
// channels) of one episode; maxEpisodes: the episode count (gap-free files:
// the chunks). True when the file is open; otherwise `error` says why. The
// lists of episodes the file's counts size are paid for out of `budget`
// (without one, out of what the file's size allows) before they are made.
bool ABF_ReadOpen(const std::string& path, int& handle, unsigned flags, AbfLibHeader& header, unsigned& maxSamples,
                  unsigned& maxEpisodes, int& error, ReadBudget* budget = nullptr);

// The samples of physical ADC `channel` in episode `episode` (1-based), in
// the channel's user units. `buffer` must hold the episode's samples of one
// channel (ABF_GetNumSamples). Error kAbfChannelNotSampled when the channel
// is not in the file's sampling sequence.
bool ABF_ReadChannel(int handle, const AbfLibHeader& header, int channel, unsigned episode, std::span<float> buffer,
                     unsigned& samples, int& error);

// Samples of one channel in the episode (1-based).
bool ABF_GetNumSamples(int handle, const AbfLibHeader& header, unsigned episode, unsigned& samples, int& error);

// Duration of the episode (1-based) in ms.
bool ABF_GetEpisodeDuration(int handle, const AbfLibHeader& header, unsigned episode, double& duration, int& error);

bool ABF_Close(int handle, int& error);

// Files open at the moment (tests check that readers close what they open).
int OpenFileCount();

}  // namespace abflib

// The binding through which the program reaches the library.
struct AbfLibraryCalls {
  decltype(&abflib::ABF_Close) close = nullptr;
  decltype(&abflib::ABF_ReadOpen) readOpen = nullptr;
  decltype(&abflib::ABF_ReadChannel) readChannel = nullptr;
  decltype(&abflib::ABF_GetNumSamples) getNumSamples = nullptr;
  decltype(&abflib::ABF_GetEpisodeDuration) getEpisodeDuration = nullptr;
};

// Binds the five calls; true at once when already bound. Our library is part
// of the program, so binding always succeeds and reportMissing never shows
// anything.
bool LoadAbfDll(bool reportMissing);
// True when bound, else LoadAbfDll(reportMissing).
bool EnsureAbfDll(bool reportMissing);
// Unbinds; the next EnsureAbfDll binds again.
void FreeAbfDll();
// The bound calls; null while unbound.
const AbfLibraryCalls* AbfLibrary();
