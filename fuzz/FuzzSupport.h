// What every harness needs: a user who answers every question with its
// default at once (the scripted backend), so that no message box or prompt
// blocks a run, and a private folder for the files that the readers open by
// name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class CMainFrame;

namespace platform {
class ScriptedBackend;
}

namespace fuzz {

// Starts one input: installs the scripted backend on first use, forgets
// what the previous input showed (so that its records never grow across
// runs) and empties the temporary folder (so that no file of the previous
// input is found as a companion of this one's).
platform::ScriptedBackend& BeginInput();

// The main frame the document reads its settings from, made once per
// process (its work arrays take longer to make than most files to read)
// and given default settings and the normal open mode for every input.
CMainFrame& MainFrame();

// Writes the bytes as `name` in the process's own temporary folder (made on
// first use, removed at exit) and returns the path.
std::string WriteInput(const std::string& name, const std::uint8_t* data, std::size_t size);
std::string WriteInput(const std::string& name, std::string_view bytes);
// A path in that folder, for files the harness lets the program write.
std::string ScratchPath(const std::string& name);
// The whole file, empty when it cannot be read.
std::string ReadBack(const std::string& path);

// Stops the run with a message on standard error: libFuzzer and the replay
// both report an abort as a finding.
[[noreturn]] void Fail(const std::string& what);

}  // namespace fuzz
