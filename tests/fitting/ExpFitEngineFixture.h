// The fixtures of the exponential fit engines' tests: generated traces
// (the model truncated toward zero plus the tests' noise divided by 4) and
// ranges of the shared recordings as the fit commands take them, with the
// scripted desktop the fits poll.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "core/recording/Recording.h"
#include "core/settings/VudSettings.h"
#include "core/util/BinaryFile.h"
#include "fitting/FitLoop.h"
#include "formats/Dispatch.h"
#include "platform/scripted/ScriptedBackend.h"
#include "shell/ExpFitFixture.h"
#include "shell/fitting/PlatformFitLoopIo.h"
#include "support/TestData.h"

namespace expfit {

class EngineTest : public ::testing::Test {
 protected:
  EngineTest() { settings.AllowKeyboardInput = 0; }

  static std::vector<double> Times(int n) {
    std::vector<double> t(static_cast<std::size_t>(n));
    std::iota(t.begin(), t.end(), 0.0);
    return t;
  }
  // The generated traces: the model truncated toward zero plus uniform
  // integer noise of -50..50 (the tests' generator divided by 4).
  static std::vector<std::int32_t> Trace(int n, const std::function<double(double)>& f) {
    expfit::Noise noise;
    std::vector<std::int32_t> y(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) y[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(std::trunc(f(i))) + noise.Next() / 4;
    return y;
  }

  platform::ScriptedBackend ui;
  platform::ScopedBackend guard{ui};
  VudSettings settings;
  FitLoopIo io = PlatformFitLoopIo(settings);
};

// 171116sh_0011.abf, entry 1 (a capacitive transient and a slower decay),
// in the recording's samples as Vud reads them (the ABF reader widens the
// 16-bit values, so the sums of squares are in those units). The optimum
// of each model comes from scipy's least_squares from many starts on the
// same samples (about 100 to 400 starts per model, the amplitudes solved
// linearly at each trial).
class RecordedRangeTest : public EngineTest {
 protected:
  // One recorded trace as the shared-rate fits take it: its samples, times
  // from 0, a curve, and room for n rates, the offset and n amplitudes.
  struct OneTrace {
    OneTrace(std::vector<std::int32_t> samples, int n)
        : y(std::move(samples)), N(static_cast<int>(y.size())), t(Times(N)), curve(y.size()),
          rates(static_cast<std::size_t>(n)), coef(static_cast<std::size_t>(n) + 1) {}
    OneTrace(const OneTrace&) = delete;
    OneTrace& operator=(const OneTrace&) = delete;
    std::vector<std::int32_t> y;
    int N;
    std::vector<double> t;
    std::vector<std::int32_t> curve;
    std::vector<double> rates, coef;
    const std::int32_t* data[1] = {y.data()};
    std::int32_t* curves[1] = {curve.data()};
    double* coefs[1] = {coef.data()};
  };
  // Samples first..last of entry 1; empty when the recording cannot be read.
  std::vector<std::int32_t> Samples(int first, int last, const char* relative = "abf2/171116sh_0011.abf",
                                    int entry = 0) {
    Recording r;
    BinaryFile file;
    const std::string path = TestDataPath(relative);
    if (!file.Open(path, BinaryFile::Mode::Read) || !ReadRecordingFile(file, path, settings, r).ok) return {};
    const std::int32_t* samples = r.GetEntry(entry).GetData(0);
    return {samples + first, samples + last + 1};
  }
};

}  // namespace expfit
