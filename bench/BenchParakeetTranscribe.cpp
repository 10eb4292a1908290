// Dictations of 5 s and 30 s through the speech service (LocalSpeech::transcribe, from the
// recorded file to the text) with a random-weight model of Parakeet TDT 0.6B v3's shape
// (ParakeetBenchFolder.h), each on the quiet machine and beside two busy processes in turn
// (DictationBench.h): the median with its range for both, and busy/quiet, the median of the
// rounds' ratios.
//
// Needs about 5 GB of memory and 2.5 GB of temporary disk space. DICTARO_BENCH_ROUNDS sets the
// rounds (default 5); with DICTARO_BENCH_PARAKEET_LAYERS=n only n encoder layers are built
// (every layer costs the same).
#include "ParakeetBenchFolder.h"
#include "DictationBench.h"

#include <cstdio>
#include <cstdlib>

namespace {

int encoderLayers()
{
    const char* value = std::getenv("DICTARO_BENCH_PARAKEET_LAYERS");
    return value ? std::max(1, std::atoi(value)) : ParakeetShape::layers;
}

void dictation(benchmark::State& state)
{
    std::fprintf(stderr, "building a model with %d encoder layers\n", encoderLayers());
    ParakeetBenchFolder folder(encoderLayers());
    DictationBench::Speech speech;
    speech.loadModel(LocalModelChoice::parakeet, folder.path());
    DictationBench::fiveAndThirtySeconds(state, "Parakeet", speech);
}

} // namespace

BENCHMARK(dictation)->Unit(benchmark::kSecond)->Iterations(1);

int main(int argc, char** argv)
{
    return DictationBench::run(argc, argv);
}
