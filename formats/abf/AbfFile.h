// Plain routines that read ABF 1.x files (and the older pCLAMP files whose
// headers AbfReadHeader converts): up to three files open at once in a
// fixed table of slots; the header; how the data section is cut into
// episodes; one episode or one channel of an episode. Failures are numeric
// codes, also kept as the last error. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/util/ReadBudget.h"
#include "formats/abf/AbfHeader.h"

namespace abf {

// Error codes (return values and the last error), beside the header faults
// of AbfFaults.h.
constexpr int kOk = 0;
constexpr int kErrNotAbf = 1;         // neither ABF nor an old pCLAMP file
constexpr int kErrBadSlot = 2;        // slot outside 0..2, or not open
constexpr int kErrNoFreeSlot = 3;
constexpr int kErrOpen = 4;
constexpr int kErrHeader = 5;         // unreadable or inconsistent header
constexpr int kErrSeek = 6;
constexpr int kErrRead = 7;           // an episode could not be read completely
constexpr int kErrClose = 10;
constexpr int kErrMemory = 11;
constexpr int kErrSynchSeek = 12;
constexpr int kErrSynchRead = 13;
constexpr int kErrSynchBad = 15;      // an event table entry disagrees with the data
constexpr int kErrEpisode = 16;       // episode 0 or beyond the count
constexpr int kErrChannel = 17;       // channel not in the sampling sequence
constexpr int kErrChunk = 18;         // chunk request below 128 samples
constexpr int kErrOpenForWrite = 19;
constexpr int kErrOpenForRead = 20;

constexpr int kMaxOpenFiles = 3;
constexpr int kMaxSynchEntries = 8189;
// Gap-free files are read as at most this many chunks.
constexpr int kMaxGapFreeChunks = 32767;
constexpr unsigned kMinChunk = 128;

// Open flags.
constexpr unsigned kOpenHeaderOnly = 1;
constexpr unsigned kOpenKeepOverlaps = 4;  // fixed-length events keep their full length

}  // namespace abf

// Allocates the table of three free slots (dropping any open files). 0.
int AbfInitFileTable();
// Opens the file into the first free slot and fills the header. `maxSamples`
// is an input for gap-free and variable-length-event files (0 = choose) and
// returns the samples per channel of a chunk (or of an episode). `episodes`
// limits the event table when non-zero on input and returns the episode count.
// The tables and buffers the file's counts size are paid for out of `budget`
// (without one, out of what the file's size allows) before they are made.
int AbfOpenFile(const std::string& path, int* slot, unsigned flags, AbfHeader& header, unsigned* maxSamples,
                unsigned* episodes, ReadBudget* budget = nullptr);
int AbfCloseFile(int slot);
// Resets the last error and closes every open slot.
void AbfCloseAllFiles();
// All channels of episode `episode` (1-based), multiplexed; the buffer is
// resized to hold the full episode (2 or 4 bytes per sample).
int AbfReadEpisode(int slot, unsigned episode, std::vector<unsigned char>& buffer, unsigned* samples);
// The samples of one physical ADC channel of an episode.
int AbfReadChannel(int slot, unsigned episode, int channel, std::vector<unsigned char>& buffer, unsigned* samples);
// 1 when the slot's samples are 4-byte floats, else 0 (also for a bad slot).
int AbfHasFloatSamples(int slot);
// 0 when the channel is in the slot's sampling sequence, 17 when not, 2 for a bad slot.
int AbfCheckChannel(int slot, int channel);
// Raw sample to channel units: value = raw x scale + offset. False when a
// header field they are made of is not a finite number, or makes the
// values overflow or underflow single precision (AbfFloatRangeReason);
// `fault` then says why, naming the field ("its ABF header field
// fInstrumentScaleFactor[2] holds no usable number"). `noGainField`, when
// given, names the factor of the gain that is 0 where the header states
// none (AbfChannelGain), else is emptied.
bool AbfGetChannelScale(const AbfHeader& header, int channel, double* scale, double* offset,
                        std::string* fault = nullptr, std::string* noGainField = nullptr);
// The length (all channels) the event tables give an episode; 0 with error 2
// for a bad slot.
unsigned AbfGetEpisodeLength(int slot, unsigned episode);
// Setters of the event tables; an episode beyond the table is ignored.
void AbfSetEpisodeStart(int slot, unsigned episode, std::int32_t start);
void AbfSetEpisodeLength(int slot, unsigned episode, std::int32_t length);
void AbfSetEpisodeOffset(int slot, unsigned episode, std::uint32_t offset);
int AbfLastError();
// Samples per chunk (all channels) and episode count of an open slot, for
// readers that cut the data themselves; 0 for a bad slot.
unsigned AbfSamplesPerEpisode(int slot);
unsigned AbfEpisodeCount(int slot);
// The byte offset of the first sample of the slot's data.
std::int64_t AbfDataStart(int slot);
// The episodes the file holds: more than AbfEpisodeCount where the tables
// stop short (8189 entries, 65535 episodes; variable-length events counted
// in their pieces); 0 for a bad slot.
std::uint64_t AbfHeldEpisodeCount(int slot);
// What a load says where the synch array, the header's counts and the data
// section disagree (AbfEpisodeNotice); empty when they agree.
std::string AbfEpisodeNoticeOf(int slot, const std::string& path);
