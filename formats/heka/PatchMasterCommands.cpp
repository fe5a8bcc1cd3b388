/*
 * Runs the two PatchMaster menu commands from file choice to final message. Both ask for an
 * existing file and open it for reading; one then hands it to PatchMasterFile to be split, the
 * other loads it as a tree and prompts for records and bytes to show. A cancelled file dialog ends
 * either command without a message.
 */
#include "formats/heka/PatchMasterCommands.h"

#include <optional>

#include "core/util/BinaryFile.h"
#include "platform/MessageBoxes.h"
#include "formats/heka/PatchMasterFile.h"
#include "formats/heka/PatchMasterTree.h"
#include "platform/Backend.h"
#include "platform/FileDialog.h"
#include "platform/InputQuery.h"

namespace {

std::optional<std::string> AskExistingFile(const std::string& initialName) {
  platform::FileDialogRequest request;
  request.open = true;
  request.fileName = initialName;
  request.fileMustExist = true;
  return platform::Current().FileDialog(request);
}

bool OpenForReading(BinaryFile& file, const std::string& path) {
  if (file.Open(path, BinaryFile::Mode::Read)) return true;
  AlertBox(CouldNotOpenText(path, file.LastError()));
  return false;
}

// The value at byte `start` of the segment record in the chosen number type;
// nothing for a type outside 0..3 or a value that would reach past the record.
void ShowSegmentValue(const PatchMasterSegmentRecord& record, int start, int type) {
  static constexpr int kWidth[] = {1, 2, 4, 8};
  if (type < 0 || type > 3 || start < 0) return;
  // The width is added before comparing, so the last byte of the value has to fit too: a type 3
  // value needs 8 bytes from `start` on.
  if (static_cast<std::size_t>(start) + kWidth[type] > PatchMasterSegmentRecord::kCapacity) return;
  const auto offset = static_cast<std::size_t>(start);
  switch (type) {
    // One byte is shown twice, once through the integer box and once through the double box.
    case 0:
      MessageBoxIntAsDouble(record.I8(offset), "A");
      MessageBoxDouble(record.I8(offset), "dA");
      break;
    case 1: MessageBoxIntAsDouble(record.I16(offset), "A"); break;
    case 2: MessageBoxIntAsDouble(record.I32(offset), "A"); break;
    case 3: MessageBoxDouble(record.F64(offset), "A"); break;
  }
}

}  // namespace

void SplitPatchMasterFileCommand() {
  const std::optional<std::string> path = AskExistingFile("*.dat");
  if (!path) return;
  BinaryFile file;
  if (!OpenForReading(file, *path)) return;
  PatchMasterFile bundle;
  platform::Current().BeginWaitCursor();
  const bool ok = bundle.SplitBundle(file);
  platform::Current().EndWaitCursor();
  // SplitBundle shows its own, more exact message for many failures; this one then follows it.
  if (!ok) AlertBox("could not read header of Patchmaster file");
}

void TestPatchMasterTreeCommand(const AskIntFunction& askInt) {
  const std::optional<std::string> path = AskExistingFile("*.pgf");
  if (!path) return;
  BinaryFile file;
  if (!OpenForReading(file, *path)) return;
  PatchMasterTree tree;
  if (tree.Load(file, 0)) AlertBox("success");

  // Declared outside the loop, so each answer is the default of the next round.
  int stim = 0, chan = 0, seg = 0;
  while (askInt(stim, "stim") == platform::IDOK && askInt(chan, "chan") == platform::IDOK &&
         askInt(seg, "seg") == platform::IDOK) {
    PatchMasterSegmentRecord segment;
    if (!tree.GetStimSegment(stim, chan, seg, segment)) {
      AlertBox("could not assign");
      continue;
    }
    PatchMasterStimulationRecord stimulation;
    if (tree.GetStimulation(stim, stimulation))
      AlertBox(stimulation.Name());
    else
      AlertBox("could not assign STIMREC");

    int start = 6, type = 0;
    // Cancelling here ends only the look at this record: its voltage is shown and the outer loop
    // asks for another one.
    while (askInt(start, "starti") == platform::IDOK && askInt(type, "vartype") == platform::IDOK)
      ShowSegmentValue(segment, start, type);
    MessageBoxDouble(segment.Voltage(), "seVoltage");
  }
}

void TestPatchMasterTreeCommand() {
  // Makes a new InputQuery for each question, so the defaults live in the command's own variables.
  TestPatchMasterTreeCommand([](int& value, const std::string& prompt) { return InputQuery().AskInt(value, prompt); });
}
