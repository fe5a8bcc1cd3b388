// make-sample FILE: writes the simulated whole-cell recording as an analysis
// file and checks that it reads back unchanged.
#include <cstdio>
#include <exception>
#include <string>

#include "SimulatedCell.h"
#include "core/recording/AnalysisFile.h"

int main(int argc, char** argv) {
  const std::string path = argc > 1 ? argv[1] : "sample.dat";
  Recording rec = MakeSampleRecording();
  try {
    // Declared inside the try block so that this object is gone before the same path is opened for
    // reading. Closing it here also lets an exception from Close count as a failed write.
    BinaryFile out;
    if (!out.Open(path, BinaryFile::Mode::Create)) {
      std::fprintf(stderr, "make-sample: cannot create %s\n", path.c_str());
      return 1;
    }
    rec.WriteToFile(out);
    out.Close();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make-sample: %s\n", e.what());
    return 1;
  }

  BinaryFile in;
  Recording back;
  if (!in.Open(path, BinaryFile::Mode::Read)) {
    std::fprintf(stderr, "make-sample: cannot reopen %s\n", path.c_str());
    return 1;
  }
  AnalysisFileResult result = ReadAnalysisFile(in, back);
  // The comparison takes in the built recording as a whole, so this field is set to 0 first, the
  // value expected in the one read back.
  rec.header.converted = 0;
  // A successful read is not enough: the contents must also compare equal.
  if (!result.ok || !(back == rec)) {
    std::fprintf(stderr, "make-sample: %s does not read back: %s\n", path.c_str(), result.message.c_str());
    return 1;
  }
  return 0;
}
