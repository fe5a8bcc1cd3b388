// The document reader of AxoGraph X files: one series, one single-channel
// entry per episode of the signal that "Channel read from ABF files"
// chooses (1 = the first signal of each episode).
#pragma once

struct ReadRequest;
class BinaryFile;

// Detection probe at byte 0: an AxoGraph X file, or an old "AxGr" file that
// the reader then refuses with its message.
bool IsAxographFileType(BinaryFile& file);

// 1 on success, -1 after the one message that says why the file cannot be read.
int ReadAxographFile(ReadRequest& request);
