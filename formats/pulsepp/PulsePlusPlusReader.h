// The document reader of Pulse++ files: one series, one single-channel
// entry per sweep.
#pragma once

struct ReadRequest;
class BinaryFile;

// Detection probe: the tovi header check.
bool IsPulsePlusPlusFile(BinaryFile& file);

// 1 on success, -1 on failure (the dispatch shows "Error reading Pulse ++ ").
int ReadPulsePlusPlusFile(ReadRequest& request);
