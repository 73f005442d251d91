// Arbitrary bytes through the converter's reader, compared with the slow
// reference. The first byte picks the block size, so that numbers, CR LF
// pairs, Ctrl-Z bytes and line feeds land on every kind of block boundary,
// and the batch size the reader is called with, so that runs of lines of a
// kept layout end anywhere.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "comparison.h"
#include "support/memory_file.h"
#include "reference.h"
#include "reader/sample_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    static constexpr std::size_t block_sizes[] = {1, 2, 3, 4, 5, 7, 8, 13, 16, 31, 64, 100, 4096,
                                                  quorvel::SampleReader::default_block_size};
    const std::size_t block_size = block_sizes[data[0] % std::size(block_sizes)];
    const std::size_t batch_size =
        proof::batch_sizes[data[0] / std::size(block_sizes) % std::size(proof::batch_sizes)];
    const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);

    // The reader is about a megabyte: one serves every run. Value-initialised,
    // so that the bytes it reads past the data hold values.
    static auto* const reader = new quorvel::SampleReader();
    static const int fd = test_support::memory_file("");
    test_support::refill_memory_file(fd, input);

    const reference::Reading expected = reference::read_samples(input);
    const std::string difference = proof::compare_reader(*reader, fd, block_size, batch_size, expected, 5, 18);
    if (!difference.empty()) {
        std::fprintf(stderr, "reader differs from the reference at block size %zu, batch size %zu:\n%s",
                     block_size, batch_size, difference.c_str());
        std::abort();
    }
    return 0;
}
