#include "formats/abf/AbfFile.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

#include "core/util/BinaryFile.h"
#include "core/util/ByteOrder.h"
#include "formats/abf/AbfEpisodes.h"
#include "formats/abf/AbfFaults.h"

using namespace abf;

namespace {

constexpr std::int64_t kBlock = 512;
constexpr unsigned kDemultiplexSpan = 16384;  // samples of a chunk over all channels
// The episode count of a slot is a 16-bit number.
constexpr std::size_t kMaxEpisodes = 65535;

// Slot flags.
constexpr int kFlagHeaderOnly = 1;
constexpr int kFlagRead = 2;
constexpr int kFlagWrite = 4;
constexpr int kFlagFloat = 8;

struct EpisodeEntry {
  std::int32_t start = 0;    // first sample
  std::int32_t length = 0;   // samples, all channels
  std::uint64_t offset = 0;  // bytes into the data section
};

struct Slot {
  std::int64_t dataStart = 0;
  std::uint32_t samplesPerEpisode = 0;
  std::uint32_t episodeCount = 0;
  int channelCount = 0;
  std::array<std::int16_t, kMaxChannels> samplingSeq{};
  std::unique_ptr<BinaryFile> file;  // null when the slot is free
  std::uint32_t lastEpisodeSamples = 0;
  int operationMode = 0;
  int flags = 0;
  std::vector<EpisodeEntry> episodes;  // event files: the synch array as episodes
  // The episodes the file holds; more than episodeCount where the tables stop short.
  std::uint64_t heldEpisodes = 0;
  // Episodic files and files with a synch array: what the synch array, the
  // header and the data section say.
  AbfEpisodeCounts counts;
  AbfEpisodeSource source = AbfEpisodeSource::kSynchArray;

  int Width() const { return flags & kFlagFloat ? 4 : 2; }
};

// The module state: the slots, the last error, the buffer in which
// multi-channel episodes are demultiplexed and the number of its users.
struct FileTable {
  bool created = false;
  std::array<Slot, kMaxOpenFiles> slots;
  int lastError = 0;
  std::vector<unsigned char> demultiplex;
  int demultiplexUsers = 0;
};

FileTable& Table() {
  static FileTable table;
  return table;
}

int Fail(int code) {
  Table().lastError = code;
  return code;
}

Slot* OpenSlot(int slot) {
  FileTable& t = Table();
  if (!t.created || slot < 0 || slot >= kMaxOpenFiles) return nullptr;
  Slot& s = t.slots[static_cast<std::size_t>(slot)];
  return s.file ? &s : nullptr;
}

void FreeSlot(Slot& s) { s = Slot{}; }

// Samples of a piece of a variable-length event: at most `chunk`, and whole
// frames of the channels, so that every piece starts with the first channel.
std::uint32_t PieceSamples(std::uint32_t chunk, int channels) {
  const auto n = static_cast<std::uint32_t>(std::max(channels, 1));
  return std::max(chunk / n, 1u) * n;
}

std::uint64_t PiecesOf(std::int32_t length, std::uint32_t piece) {
  return length > static_cast<std::int64_t>(piece) ? (static_cast<std::uint64_t>(length) + piece - 1) / piece : 1;
}

// The event tables of variable-length events: each event cut into pieces of
// at most `piece` samples, as long as the table has room.
void BuildVariableLengthTable(Slot& s, const std::vector<AbfSynchEntry>& events, std::uint32_t piece,
                              std::size_t room) {
  std::uint64_t offset = 0;
  for (const AbfSynchEntry& event : events) {
    std::int64_t start = event.start;
    std::int64_t remaining = event.length;
    do {
      if (s.episodes.size() >= room) return;
      const std::int64_t length = std::min<std::int64_t>(remaining, piece);
      s.episodes.push_back({static_cast<std::int32_t>(std::min<std::int64_t>(start, INT32_MAX)),
                            static_cast<std::int32_t>(length), offset});
      start += length;
      offset += static_cast<std::uint64_t>(length) * static_cast<std::uint64_t>(s.Width());
      remaining -= length;
    } while (remaining > 0);
  }
}

// Fixed-length events lie back to back, each as long as its entry. An
// event that overlaps the next one is shortened to the time before the next
// unless the caller keeps overlaps; the next still follows the whole event.
void BuildFixedLengthTable(Slot& s, const std::vector<AbfSynchEntry>& events, bool keepOverlaps) {
  auto startOf = [](const AbfSynchEntry& e) { return e.start == -1 ? 0 : e.start; };
  std::uint64_t offset = 0;
  for (std::size_t i = 0; i < events.size(); ++i) {
    const std::int32_t start = startOf(events[i]);
    const std::int32_t length = events[i].length;
    std::int32_t episode = length;
    if (!keepOverlaps && i + 1 < events.size() && events[i + 1].start != -1 &&
        static_cast<std::int64_t>(events[i + 1].start) < static_cast<std::int64_t>(start) + length)
      episode = events[i + 1].start - start;
    s.episodes.push_back({start, episode, offset});
    offset += static_cast<std::uint64_t>(length) * static_cast<std::uint64_t>(s.Width());
  }
}

// Episodic files: the episodes as recorded lie back to back in the data
// section, each as long as its entry says (samples of all channels), even
// where the header's episode length differs. The starts are times and play
// no part in where an episode lies.
void BuildEpisodicTable(Slot& s, const std::vector<AbfSynchEntry>& episodes) {
  std::uint64_t offset = 0;
  for (const AbfSynchEntry& e : episodes) {
    s.episodes.push_back({e.start, e.length, offset});
    offset += static_cast<std::uint64_t>(e.length) * static_cast<std::uint64_t>(s.Width());
  }
}

// Old pCLAMP event files: (blocks, bytes) per episode, in chunks of h
// samples; the first `n` entries are tabled.
int BuildOldPclampTable(Slot& s, AbfSynchReader& synch, std::size_t n, std::uint32_t h, std::int64_t fileLength) {
  std::int64_t start = 0;
  std::size_t i = 0;
  for (const unsigned char* record = synch.Next(); record; record = synch.Next(), ++i) {
    const std::uint16_t blocks = LoadLE<std::uint16_t>(record);
    const std::uint16_t bytes = LoadLE<std::uint16_t>(record + 2);
    // An entry without bytes makes no episode.
    if (bytes == 0) continue;
    ++s.heldEpisodes;
    if (i >= n) continue;
    std::int64_t offset = static_cast<std::int64_t>(i) * h * 2;
    std::int64_t samples = 0;
    if (blocks > 0) {
      start += static_cast<std::int64_t>(blocks - 1) * h + bytes / 2;
      samples = h;
    } else {
      offset += 2 * static_cast<std::int64_t>(h) - bytes;
      samples = bytes / 2;
    }
    if (offset < 0 || offset + 2 * samples > fileLength - 1024) return kErrSynchBad;
    s.episodes.push_back({static_cast<std::int32_t>(std::min<std::int64_t>(start, INT32_MAX)),
                          static_cast<std::int32_t>(samples), static_cast<std::uint64_t>(offset)});
    start += samples;
  }
  return synch.Failed() ? kErrSynchRead : kOk;
}

// Reads the synch array a piece at a time, judges it against the header and
// the data section (AbfSynchScan, as our ABF library does), and builds the
// event tables from it when it gives the episodes: of at most 8189 entries
// (episodic files 65535), fewer when the caller requests fewer. With the
// header's counts as the source the tables stay empty and the episodes
// follow from the counts. The tables are paid for before they are made.
int BuildEpisodeTables(Slot& s, const AbfHeader& h, unsigned requested, std::uint32_t chunk, unsigned flags,
                       ReadBudget& budget) {
  const auto listed = static_cast<std::uint64_t>(std::max(h.I32(kSynchArraySize), 0));
  const std::size_t limit = s.operationMode == kEpisodic ? kMaxEpisodes : static_cast<std::size_t>(kMaxSynchEntries);
  std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(listed, limit));
  if (requested != 0 && requested < n) n = requested;
  const int fileType = h.I16(kFileType);
  const bool oldPclamp = fileType == kFileTypeFetchex || fileType == kFileTypeClampex;
  const std::uint32_t entryBytes = oldPclamp ? 4 : 8;
  const auto fileLength = static_cast<std::int64_t>(s.file->GetLength());
  const std::int64_t at = static_cast<std::int64_t>(h.I32(kSynchArrayPtr)) * kBlock;
  // The whole array must lie in the file before anything is sized from it;
  // an ABF file names the fields that place it.
  const bool abfFile = fileType == kFileTypeAbf;
  if (at < 0 || at > fileLength) return abfFile ? kAbfFaultSynchBeyondFile : kErrSynchSeek;
  if (listed > static_cast<std::uint64_t>(fileLength - at) / entryBytes)
    return abfFile ? kAbfFaultSynchBeyondFile : kErrSynchRead;
  s.episodes.clear();
  AbfSynchReader synch(*s.file, static_cast<std::uint64_t>(at), listed, entryBytes);
  if (oldPclamp) {
    if (!budget.Take(static_cast<long long>(n), sizeof(EpisodeEntry))) return kAbfFaultTooCostly;
    s.episodes.reserve(n);
    return BuildOldPclampTable(s, synch, n, s.samplesPerEpisode, fileLength);
  }

  const int mode = s.operationMode;
  const std::uint32_t piece = PieceSamples(chunk, s.channelCount);
  std::vector<AbfSynchEntry> tabled;
  if (!budget.Take(static_cast<long long>(n), sizeof(AbfSynchEntry))) return kAbfFaultTooCostly;
  tabled.reserve(n);
  std::uint64_t pieces = 0;
  const AbfSynchReading read = ReadSynchArray(
      synch,
      {mode, s.channelCount, false, h.I32(kActualEpisodes), h.I32(kNumSamplesPerEpisode), h.I32(kActualAcqLength)},
      [&](const AbfSynchEntry& e) {
        if (tabled.size() < n) tabled.push_back(e);
        if (mode == kVariableLengthEvents) pieces += PiecesOf(e.length, piece);
      });
  if (!read.complete) return kErrSynchRead;
  s.counts = read.plan.counts;
  s.source = read.plan.source;
  if (read.plan.fault != kAbfFaultNone) return read.plan.fault;
  if (s.source == AbfEpisodeSource::kHeader) {
    s.heldEpisodes = static_cast<std::uint64_t>(s.counts.statedEpisodes);
    return kOk;
  }
  s.heldEpisodes = mode == kVariableLengthEvents ? pieces : listed;
  std::size_t room = n;
  if (mode == kVariableLengthEvents) {
    room = static_cast<std::size_t>(std::min<std::uint64_t>(pieces, kMaxSynchEntries));
    if (requested != 0 && requested < room) room = requested;
  }
  if (!budget.Take(static_cast<long long>(room), sizeof(EpisodeEntry))) return kAbfFaultTooCostly;
  s.episodes.reserve(room);
  if (mode == kEpisodic) BuildEpisodicTable(s, tabled);
  else if (mode == kVariableLengthEvents) BuildVariableLengthTable(s, tabled, piece, room);
  else BuildFixedLengthTable(s, tabled, (flags & kOpenKeepOverlaps) != 0);
  return kOk;
}

// The episodes of a file with a synch array: its tables, or, where a
// damaged synch array gives way to the header's counts, episodes of the
// header's length back to back, as many as it states (at most 65535 are
// read).
int TakeSynchEpisodes(Slot& s, const AbfHeader& h, unsigned requested, std::uint32_t chunk, unsigned flags,
                      ReadBudget& budget) {
  if (int c = BuildEpisodeTables(s, h, requested, chunk, flags, budget); c != kOk) return c;
  if (s.source == AbfEpisodeSource::kHeader) {
    s.episodes.clear();
    s.samplesPerEpisode = static_cast<std::uint32_t>(h.I32(kNumSamplesPerEpisode));
    s.episodeCount = static_cast<std::uint32_t>(std::min<std::uint64_t>(s.heldEpisodes, kMaxEpisodes));
    return kOk;
  }
  if (s.episodes.empty()) return kErrHeader;
  s.episodeCount = static_cast<std::uint32_t>(s.episodes.size());
  return kOk;
}

// Samples per chunk of gap-free and variable-length-event files.
int ChooseChunk(std::int64_t acqLength, int channels, unsigned* maxSamples, std::uint32_t* perChannel) {
  const std::uint32_t most = kDemultiplexSpan / static_cast<std::uint32_t>(channels);
  if (*maxSamples != 0) {
    if (*maxSamples < kMinChunk) return kErrChunk;
    *perChannel = std::min<std::uint32_t>(*maxSamples, most);
    return kOk;
  }
  const std::int64_t o = acqLength / channels / kMaxGapFreeChunks;
  if (o >= most) *perChannel = most;
  else if (o <= 512) *perChannel = 512;
  else *perChannel = static_cast<std::uint32_t>((o + 511) / 512 * 512);
  return kOk;
}

bool EnsureDemultiplexBuffer(std::size_t elements) {
  FileTable& t = Table();
  if (t.demultiplex.size() >= elements * 4) return true;
  try {
    t.demultiplex.resize(elements * 4);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

int OpenInto(Slot& s, const std::string& path, unsigned flags, AbfHeader& header, unsigned* maxSamples,
             unsigned* episodes, ReadBudget* given) {
  s.file = std::make_unique<BinaryFile>();
  if (!s.file->Open(path, BinaryFile::Mode::Read)) return kErrOpen;
  s.flags = kFlagRead;
  // Without a caller's budget the tables still cost no more than the file justifies.
  ReadBudget own(s.file->GetLength());
  ReadBudget& budget = given ? *given : own;

  const int rc = AbfReadHeader(*s.file, header);
  if (rc == kHeaderUnrecognised) return kErrNotAbf;
  if (rc == kHeaderBadVersion) return kAbfFaultFileVersion;
  if (rc == kHeaderCut) return kAbfFaultHeaderCut;
  if (rc != kHeaderOk) return kErrHeader;
  if (header.FloatSamples()) s.flags |= kFlagFloat;
  s.operationMode = header.OperationMode();
  if (flags & kOpenHeaderOnly) {
    s.flags |= kFlagHeaderOnly;
    return kOk;
  }

  const auto fileLength = static_cast<std::int64_t>(s.file->GetLength());
  // The fields of an ABF file are checked as the file has them; those of
  // the older pCLAMP files come from their conversion.
  const bool abfFile = header.I16(kFileType) == kFileTypeAbf;
  if (const int fault = abfFile ? CheckAbf1Header(header, static_cast<std::uint64_t>(fileLength)) : kAbfFaultNone)
    return fault;
  const std::int64_t acqLength = header.I32(kActualAcqLength);
  const int channels = header.ChannelCount();
  const int mode = s.operationMode;
  // The header's counts are cut to a file cut short (CheckAbf1Header has
  // refused one whose episodes a list gives); what is left must hold one.
  if (abfFile && header.statedAcqLength > acqLength && acqLength < 1) return kAbfFaultDataBeyondFile;
  // The sampling sequence and the per-channel tables have 16 places.
  if (acqLength < 1 || channels < 1 || channels > kMaxChannels) return kErrHeader;
  s.dataStart = header.DataStart();
  if (s.dataStart < 0 || s.dataStart > fileLength) return kErrHeader;
  s.channelCount = channels;
  for (int i = 0; i < kMaxChannels; ++i) s.samplingSeq[static_cast<std::size_t>(i)] = header.I16At(kADCSamplingSeq, i);

  const int fileType = header.I16(kFileType);
  const bool events = mode == kVariableLengthEvents || mode == kFixedLengthEvents || mode == kHighSpeedOscilloscope;
  // Where events lie only a synch array says.
  if (events && !header.HasSynchArray()) return kAbfFaultNoSynchArray;
  // Episodic files with a synch array take their episodes from it, and so
  // do the fixed-length events of an ABF file, whatever length the header
  // states (the older pCLAMP files measure their events in its chunks).
  const bool synchEpisodes =
      header.HasSynchArray() &&
      (mode == kEpisodic || (abfFile && (mode == kFixedLengthEvents || mode == kHighSpeedOscilloscope)));
  std::uint32_t h = 0;
  std::uint32_t chunkPerChannel = 0;
  if (mode == kGapFree || (mode == kVariableLengthEvents && fileType == kFileTypeAbf)) {
    if (int c = ChooseChunk(acqLength, channels, maxSamples, &chunkPerChannel); c != kOk) return c;
    h = chunkPerChannel * static_cast<std::uint32_t>(channels);
    *maxSamples = chunkPerChannel;
  } else if (synchEpisodes) {
    // Sized below from the longest episode.
  } else {
    const std::int32_t perEpisode = header.I32(kNumSamplesPerEpisode);
    if (abfFile && mode == kEpisodic) {
      // No synch array: the data section as the file states it holds the
      // episodes, back to back, whatever count the header states.
      const AbfEpisodePlan plan =
          PlanWithoutSynchArray({mode, channels, false, header.statedEpisodes, perEpisode, header.statedAcqLength});
      s.counts = plan.counts;
      s.source = plan.source;
      if (plan.fault != kAbfFaultNone) return plan.fault;
    }
    // An episode longer than the whole acquisition is a corrupt count.
    if (perEpisode < 1 || perEpisode > acqLength) return kErrHeader;
    h = static_cast<std::uint32_t>(perEpisode);
    *maxSamples = h / static_cast<std::uint32_t>(channels);
  }
  s.samplesPerEpisode = h;

  if (synchEpisodes) {
    if (int c = TakeSynchEpisodes(s, header, *episodes, 0, flags, budget); c != kOk) return c;
    if (s.source == AbfEpisodeSource::kHeader) {
      h = s.samplesPerEpisode;
    } else {
      for (const EpisodeEntry& e : s.episodes) h = std::max(h, static_cast<std::uint32_t>(e.length));
      s.samplesPerEpisode = h;
    }
    *maxSamples = s.samplesPerEpisode / static_cast<std::uint32_t>(channels);
  } else if (mode == kEpisodic) {
    const std::int64_t count = acqLength / h;
    if (count < 1) return kErrHeader;
    s.heldEpisodes = static_cast<std::uint64_t>(count);
    s.episodeCount = static_cast<std::uint32_t>(std::min<std::uint64_t>(s.heldEpisodes, kMaxEpisodes));
  } else if (mode == kGapFree) {
    const std::int64_t q = acqLength / h;
    const std::int64_t r = acqLength % h;
    if (q >= kMaxGapFreeChunks) {
      s.episodeCount = kMaxGapFreeChunks;
      s.lastEpisodeSamples = h;
    } else {
      s.episodeCount = static_cast<std::uint32_t>(q + (r ? 1 : 0));
      s.lastEpisodeSamples = r ? static_cast<std::uint32_t>(r) : h;
    }
  } else if (events) {
    if (int c = TakeSynchEpisodes(s, header, *episodes, chunkPerChannel, flags, budget); c != kOk) return c;
    if (s.source == AbfEpisodeSource::kHeader) h = s.samplesPerEpisode;
  } else {
    return kErrHeader;
  }
  *episodes = s.episodeCount;

  if (channels > 1) {
    if (!budget.Take(h, 4)) return kAbfFaultTooCostly;
    if (!EnsureDemultiplexBuffer(h)) return kErrMemory;
    ++Table().demultiplexUsers;
  }
  return kOk;
}

}  // namespace

int AbfInitFileTable() {
  FileTable& t = Table();
  t.slots = {};
  t.demultiplex = {};
  t.demultiplexUsers = 0;
  t.created = true;
  t.lastError = kOk;
  return kOk;
}

int AbfOpenFile(const std::string& path, int* slot, unsigned flags, AbfHeader& header, unsigned* maxSamples,
                unsigned* episodes, ReadBudget* budget) {
  FileTable& t = Table();
  t.lastError = kOk;
  if (!t.created) AbfInitFileTable();
  int free = -1;
  for (int i = 0; i < kMaxOpenFiles && free < 0; ++i)
    if (!t.slots[static_cast<std::size_t>(i)].file) free = i;
  if (free < 0) return Fail(kErrNoFreeSlot);
  Slot& s = t.slots[static_cast<std::size_t>(free)];
  const int rc = OpenInto(s, path, flags, header, maxSamples, episodes, budget);
  if (rc != kOk) {
    FreeSlot(s);
    return Fail(rc);
  }
  *slot = free;
  return kOk;
}

int AbfCloseFile(int slot) {
  FileTable& t = Table();
  t.lastError = kOk;
  Slot* s = OpenSlot(slot);
  if (!s) return Fail(kErrBadSlot);
  s->file->Abort();
  if (!(s->flags & kFlagHeaderOnly) && s->channelCount > 1 && --t.demultiplexUsers <= 0) {
    t.demultiplexUsers = 0;
    std::vector<unsigned char>().swap(t.demultiplex);
  }
  FreeSlot(*s);
  return kOk;
}

void AbfCloseAllFiles() {
  FileTable& t = Table();
  for (int i = 0; i < kMaxOpenFiles; ++i)
    if (OpenSlot(i)) AbfCloseFile(i);
  t.slots = {};
  std::vector<unsigned char>().swap(t.demultiplex);
  t.demultiplexUsers = 0;
  t.created = false;
  t.lastError = kOk;
}

int AbfReadEpisode(int slot, unsigned episode, std::vector<unsigned char>& buffer, unsigned* samples) {
  Table().lastError = kOk;
  Slot* s = OpenSlot(slot);
  if (!s || (s->flags & kFlagHeaderOnly)) return Fail(kErrBadSlot);
  if (s->flags & kFlagWrite) return Fail(kErrOpenForWrite);
  if (episode == 0 || episode > s->episodeCount) return Fail(kErrEpisode);
  const int width = s->Width();

  std::uint64_t count = 0;
  std::int64_t position = 0;
  std::uint64_t room = 0;
  if (s->episodes.empty()) {
    // Episodic files without a synch array and gap-free files: equal chunks.
    count = s->samplesPerEpisode;
    position = static_cast<std::int64_t>(episode - 1) * s->samplesPerEpisode * width;
    room = s->samplesPerEpisode;
    if (s->operationMode == kGapFree && episode == s->episodeCount) count = s->lastEpisodeSamples;
  } else {
    if (episode > s->episodes.size()) return Fail(kErrEpisode);
    const EpisodeEntry& e = s->episodes[episode - 1];
    count = static_cast<std::uint64_t>(std::max(e.length, 0));
    position = static_cast<std::int64_t>(e.offset);
    room = count;
  }
  const std::uint64_t at = static_cast<std::uint64_t>(s->dataStart + position);
  if (at > s->file->GetLength()) return Fail(kErrSeek);
  const std::uint64_t bytes = count * static_cast<std::uint64_t>(width);
  // Never size a buffer for more than the file still holds.
  if (bytes > s->file->GetLength() - at) return Fail(kErrRead);
  try {
    buffer.assign(room * static_cast<std::uint64_t>(width), 0);
  } catch (const std::bad_alloc&) {
    return Fail(kErrMemory);
  }
  s->file->Seek(at);
  if (s->file->Read(buffer.data(), bytes) != bytes) return Fail(kErrRead);
  *samples = static_cast<unsigned>(count);
  return kOk;
}

int AbfReadChannel(int slot, unsigned episode, int channel, std::vector<unsigned char>& buffer, unsigned* samples) {
  FileTable& t = Table();
  t.lastError = kOk;
  Slot* s = OpenSlot(slot);
  if (!s) return Fail(kErrBadSlot);
  if (s->flags & kFlagWrite) return Fail(kErrOpenForWrite);
  if (s->channelCount <= 1) return AbfReadEpisode(slot, episode, buffer, samples);

  int position = -1;
  for (int i = 0; i < s->channelCount && position < 0; ++i)
    if (s->samplingSeq[static_cast<std::size_t>(i)] == channel) position = i;
  if (position < 0) return Fail(kErrChannel);

  unsigned all = 0;
  if (int rc = AbfReadEpisode(slot, episode, t.demultiplex, &all); rc != kOk) return rc;
  const int width = s->Width();
  const unsigned n = static_cast<unsigned>(s->channelCount);
  const unsigned mine = all / n;
  try {
    buffer.assign(static_cast<std::size_t>(mine) * static_cast<std::size_t>(width), 0);
  } catch (const std::bad_alloc&) {
    return Fail(kErrMemory);
  }
  const unsigned char* from = t.demultiplex.data() + static_cast<std::size_t>(position) * width;
  for (unsigned i = 0; i < mine; ++i)
    std::memcpy(buffer.data() + static_cast<std::size_t>(i) * width,
                from + static_cast<std::size_t>(i) * n * static_cast<std::size_t>(width), static_cast<std::size_t>(width));
  *samples = mine;
  return kOk;
}

int AbfHasFloatSamples(int slot) {
  const Slot* s = OpenSlot(slot);
  return s && (s->flags & kFlagFloat) ? 1 : 0;
}

int AbfCheckChannel(int slot, int channel) {
  Table().lastError = kOk;
  const Slot* s = OpenSlot(slot);
  if (!s) return Fail(kErrBadSlot);
  for (int i = 0; i < s->channelCount; ++i)
    if (s->samplingSeq[static_cast<std::size_t>(i)] == channel) return kOk;
  return Fail(kErrChannel);
}

bool AbfGetChannelScale(const AbfHeader& h, int channel, double* scale, double* offset, std::string* fault,
                        std::string* noGainField) {
  *scale = 1.0;
  *offset = 0.0;
  if (noGainField) noGainField->clear();
  if (channel < 0 || channel >= kMaxChannels) return true;
  // A NaN or an infinity in any of these would make every sample of the
  // channel NaN; the file is refused instead, naming the field.
  const std::string index = "[" + std::to_string(channel) + "]";
  const bool conditioner = h.I16(kSignalType) != 0;
  std::vector<AbfGainTerm> terms = {{"fInstrumentScaleFactor" + index, h.F32At(kInstrumentScaleFactor, channel)},
                                    {"fADCProgrammableGain" + index, h.F32At(kADCProgrammableGain, channel)}};
  if (conditioner) terms.push_back({"fSignalGain" + index, h.F32At(kSignalGain, channel)});
  // Newer files telegraph the amplifier gain per channel; the older single
  // autosample fields then only mirror one of them. A telegraphed gain of 0
  // is none.
  if (h.Extended()) {
    const float telegraph = h.F32At(kTelegraphAdditGain, channel);
    if (AbfTelegraphOn(h.I16At(kTelegraphEnable, channel), false) && telegraph != 0)
      terms.push_back({"fTelegraphAdditGain" + index, telegraph});
  } else if (const float autosample = h.F32(kAutosampleAdditGain);
             h.I16(kAutosampleEnable) != 0 && h.I16(kAutosampleADCNum) == channel && autosample != 0) {
    terms.push_back({"fAutosampleAdditGain", autosample});
  }
  double gain = 1.0;
  std::string bad = AbfChannelGain(terms, gain, noGainField);
  auto field = [&](const std::string& name, float value) {
    if (bad.empty() && !std::isfinite(value)) bad = name;
    return value;
  };
  // ABF files have had their range and resolution checked (CheckAbf1Header);
  // the older pCLAMP files have them from their conversion.
  const float range = field("fADCRange", h.F32(kADCRange));
  if (bad.empty() && !(range > 0.0f)) bad = "fADCRange";
  if (bad.empty() && h.I32(kADCResolution) <= 0) bad = "lADCResolution";
  const std::vector<AbfGainTerm> offsets = {
      {"fInstrumentOffset" + index, field("fInstrumentOffset" + index, h.F32At(kInstrumentOffset, channel))},
      {"fSignalOffset" + index, conditioner ? field("fSignalOffset" + index, h.F32At(kSignalOffset, channel)) : 0.0f}};
  // Finite offsets can still differ by more than a float holds.
  const float combinedOffset = offsets[0].value - offsets[1].value;
  if (bad.empty() && !std::isfinite(combinedOffset)) bad = "the offsets of channel " + std::to_string(channel);
  std::string reason = bad.empty() ? std::string() : AbfUnusableFieldReason(bad);
  const double channelScale = static_cast<double>(range) / gain / h.I32(kADCResolution);
  if (reason.empty()) reason = AbfFloatRangeReason(terms, offsets, range, channelScale, combinedOffset);
  if (!reason.empty()) {
    if (fault) *fault = reason;
    return false;
  }
  *scale = channelScale;
  *offset = combinedOffset;
  return true;
}

unsigned AbfGetEpisodeLength(int slot, unsigned episode) {
  Table().lastError = kOk;
  const Slot* s = OpenSlot(slot);
  if (!s) {
    Fail(kErrBadSlot);
    return 0;
  }
  if (episode == 0 || episode > s->episodes.size()) return 0;
  return static_cast<unsigned>(std::max(s->episodes[episode - 1].length, 0));
}

void AbfSetEpisodeStart(int slot, unsigned episode, std::int32_t start) {
  Slot* s = OpenSlot(slot);
  if (s && episode >= 1 && episode <= s->episodes.size()) s->episodes[episode - 1].start = start;
}

void AbfSetEpisodeLength(int slot, unsigned episode, std::int32_t length) {
  Slot* s = OpenSlot(slot);
  if (s && episode >= 1 && episode <= s->episodes.size()) s->episodes[episode - 1].length = length;
}

void AbfSetEpisodeOffset(int slot, unsigned episode, std::uint32_t offset) {
  Slot* s = OpenSlot(slot);
  if (s && episode >= 1 && episode <= s->episodes.size()) s->episodes[episode - 1].offset = offset;
}

int AbfLastError() { return Table().lastError; }

unsigned AbfSamplesPerEpisode(int slot) {
  const Slot* s = OpenSlot(slot);
  return s ? s->samplesPerEpisode : 0;
}

unsigned AbfEpisodeCount(int slot) {
  const Slot* s = OpenSlot(slot);
  return s ? s->episodeCount : 0;
}

std::uint64_t AbfHeldEpisodeCount(int slot) {
  const Slot* s = OpenSlot(slot);
  return s ? std::max<std::uint64_t>(s->heldEpisodes, s->episodeCount) : 0;
}

std::string AbfEpisodeNoticeOf(int slot, const std::string& path) {
  const Slot* s = OpenSlot(slot);
  return s ? AbfEpisodeNotice(path, s->counts, s->source) : std::string();
}

std::int64_t AbfDataStart(int slot) {
  const Slot* s = OpenSlot(slot);
  return s ? s->dataStart : 0;
}
