// A small stand-in for libFuzzer where clang's is not at hand: the seed files
// as they are, then a fixed number of random mutations of them.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
  std::vector<std::vector<std::uint8_t>> seeds;
  long runs = 20000;
  for (int i = 1; i < argc; ++i) {
    if (std::sscanf(argv[i], "-runs=%ld", &runs) == 1) continue;
    std::ifstream in(argv[i], std::ios::binary);
    seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (seeds.empty()) seeds.emplace_back();
  std::mt19937 random(1);
  for (const auto& seed : seeds) LLVMFuzzerTestOneInput(seed.data(), seed.size());
  const std::uint8_t interesting[] = {0, 10, 12, 13, 15, 18, 27, 'C', '@', '*', 'K', '(', '&', 255};
  for (long r = 0; r < runs; ++r) {
    auto input = seeds[random() % seeds.size()];
    int edits = 1 + random() % 8;
    for (int e = 0; e < edits; ++e) {
      std::size_t at = input.empty() ? 0 : random() % input.size();
      std::uint8_t b = random() % 2 ? interesting[random() % sizeof interesting] : random();
      switch (random() % 4) {
        case 0:
          if (!input.empty()) input[at] = b;
          break;
        case 1:
          input.insert(input.begin() + at, b);
          break;
        case 2:
          if (!input.empty()) input.erase(input.begin() + at);
          break;
        case 3:
          input.resize(at);
          break;  // cut off, as a job that breaks off
      }
    }
    LLVMFuzzerTestOneInput(input.data(), input.size());
  }
  std::printf("fuzz_driver: %ld inputs, no fault\n", runs + static_cast<long>(seeds.size()));
  return 0;
}
