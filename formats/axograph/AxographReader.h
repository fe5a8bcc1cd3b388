// The document reader of AxoGraph X files: one series, one single-channel
// entry per trace (columns 1, 3, 5, ..).
#pragma once

struct ReadRequest;
class BinaryFile;

// Detection probe at byte 0: an AxoGraph X file, or an old "AxGr" file that
// the reader then refuses with its message.
bool IsAxographFileType(BinaryFile& file);

// 1 on success, -1 on failure (the dispatch shows "Error reading Axograph").
int ReadAxographFile(ReadRequest& request);
