// The three recognisers side by side in one run: dictations of 5 s and 30 s through the speech
// service (LocalSpeech::transcribe, from the recorded file to the text) with random-weight
// models of the real shapes (GigaAMBenchModel.h, ParakeetBenchFolder.h, WhisperBenchFolder.h
// with its decoder steered to write 25 and 150 tokens), each on the quiet machine and beside
// two busy processes, all of them in every round (DictationBench.h), so that the machine's
// load weighs on the three alike. The figures the README's speed section gives.
//
// Needs about 9 GB of memory and 11 GB of temporary disk space while it builds the models.
// DICTARO_BENCH_ROUNDS sets the rounds (default 5).
#include "GigaAMBenchFolder.h"
#include "GigaAMBenchModel.h"
#include "ParakeetBenchFolder.h"
#include "WhisperBenchFolder.h"
#include "WhisperSpeech.h"

#include <cstdio>

namespace {

void dictation(benchmark::State& state)
{
    std::fprintf(stderr, "building the models\n");
    DictationBench::Speech gigaam, parakeet;
    {
        GigaAMBenchFolder folder{GigaAMBenchModel::model()};
        gigaam.loadModel(LocalModelChoice::gigaam, folder.path());
    }
    {
        ParakeetBenchFolder folder;
        parakeet.loadModel(LocalModelChoice::parakeet, folder.path());
    }
    WhisperSpeech whisper5, whisper30;
    {
        torch::manual_seed(1);
        WhisperBenchFolder folder(WhisperShape::encoderLayers, 25);
        whisper5.loadModel(LocalModelChoice::whisper, folder.path());
    }
    {
        torch::manual_seed(1);
        WhisperBenchFolder folder(WhisperShape::encoderLayers, 150);
        whisper30.loadModel(LocalModelChoice::whisper, folder.path());
    }
    DictationBench::inTurn(state, {{"GigaAM 5 s", 5.0, &gigaam}, {"GigaAM 30 s", 30.0, &gigaam}, {"Parakeet 5 s", 5.0, &parakeet}, {"Parakeet 30 s", 30.0, &parakeet}, {"Whisper 5 s", 5.0, &whisper5}, {"Whisper 30 s", 30.0, &whisper30}});
}

} // namespace

BENCHMARK(dictation)->Unit(benchmark::kSecond)->Iterations(1);

int main(int argc, char** argv)
{
    return DictationBench::run(argc, argv);
}
