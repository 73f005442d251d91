// Arbitrary bytes through the converter's reader, compared with the slow
// reference. The first byte picks the block size, so that numbers, CR LF
// pairs, Ctrl-Z bytes and line feeds land on every kind of block boundary,
// and how the writer starts (proof::writer_starts), so that runs of lines
// of one layout also end where its buffer is full. The general scanner
// reads the bytes line by line, then the conversion converts them in each
// form this processor runs, against the reference's records.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "comparison.h"
#include "conversion/form.h"
#include "support/memory_file.h"
#include "reference.h"
#include "reader/sample_reader.h"
#include "record/record_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    static constexpr std::size_t block_sizes[] = {1, 2, 3, 4, 5, 7, 8, 13, 16, 31, 64, 100, 4096,
                                                  quorvel::SampleReader::default_block_size};
    const std::size_t block_size = block_sizes[data[0] % std::size(block_sizes)];
    const proof::WriterStart start =
        proof::writer_starts[data[0] / std::size(block_sizes) % std::size(proof::writer_starts)];
    const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);

    // The reader is about a megabyte: one serves every run. Value-initialised,
    // so that the bytes it reads past the data hold values.
    static auto* const reader = new quorvel::SampleReader();
    static const int fd = test_support::memory_file("");
    test_support::refill_memory_file(fd, input);

    const reference::Reading expected = reference::read_samples(input);
    const std::string difference = proof::compare_reader(*reader, fd, block_size, expected, 5, 18);
    if (!difference.empty()) {
        std::fprintf(stderr, "the general scanner differs from the reference at block size %zu:\n%s", block_size,
                     difference.c_str());
        std::abort();
    }

    static auto* const writer = new quorvel::RecordWriter();
    static const int output = test_support::memory_file("");
    static const auto forms = proof::runnable_forms();
    const reference::Run run = reference::convert(input, 5, 18);
    for (const quorvel::Form* form : forms) {
        test_support::refill_memory_file(fd, input);
        test_support::refill_memory_file(output, "");
        const std::string converted =
            proof::compare_conversion(*form, *reader, *writer, fd, output, block_size, start, run, 5, 18);
        if (!converted.empty()) {
            std::fprintf(stderr,
                         "the conversion in form %s differs from the reference at block size %zu, room for %zu "
                         "records, first line %s:\n%s",
                         std::string(form->name).c_str(), block_size, start.room,
                         start.first_alone ? "alone" : "in the conversion", converted.c_str());
            std::abort();
        }
    }
    return 0;
}
