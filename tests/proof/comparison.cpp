/*
 * Checks the converter's parts against the reference implementation and returns a text report of
 * each disagreement, empty when all agree. compare_reader drains a SampleReader, compares each
 * sample bit for bit and how the reading ended, and only then compares the records and the summary
 * line made from those samples. compare_conversion runs a whole conversion through a RecordWriter
 * whose buffer already holds some records, reads the file back past them, and compares the
 * records, the record count and the summary. compare_record and compare_summary test one record or
 * one summary line built from given values. describe and hex print values and bytes exactly, so a
 * report shows which bits differ.
 */
#include "comparison.h"

#include <algorithm>
#include <bit>
#include <cinttypes>
#include <cstdio>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "conversion/conversion.h"
#include "conversion/forms.h"
#include "record/attitude_record.h"
#include "record/encoder.h"
#include "support/encode.h"
#include "programs/bad_line.h"
#include "record/time_range.h"

namespace proof {

namespace {

// Turns the fault into a name, so that faults of the two different enum types can be compared as
// strings in compare_end; number_too_long has no reference counterpart here, so it never matches.
const char* fault_name(reference::Fault fault) {
    switch (fault) {
        case reference::Fault::none: return "none";
        case reference::Fault::line_ended: return "line_ended";
        case reference::Fault::input_ended: return "input_ended";
        case reference::Fault::not_a_number: return "not_a_number";
        case reference::Fault::out_of_range: return "out_of_range";
        case reference::Fault::byte_order_mark: return "byte_order_mark";
    }
    // Reached only for a value outside the listed enumerators, such as one cast from an integer.
    return "?";
}

const char* fault_name(quorvel::LineFault fault) {
    switch (fault) {
        case quorvel::LineFault::none: return "none";
        case quorvel::LineFault::line_ended: return "line_ended";
        case quorvel::LineFault::input_ended: return "input_ended";
        case quorvel::LineFault::not_a_number: return "not_a_number";
        case quorvel::LineFault::out_of_range: return "out_of_range";
        case quorvel::LineFault::number_too_long: return "number_too_long";
        case quorvel::LineFault::byte_order_mark: return "byte_order_mark";
    }
    return "?";
}

// Compares bit patterns rather than values: 0.0 and -0.0 differ here, and a NaN matches a NaN with
// the same bits, unlike with ==.
bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

std::string hex(const unsigned char* bytes, std::size_t size) {
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        char piece[4];
        std::snprintf(piece, sizeof piece, "%02x", bytes[i]);
        text += piece;
        // Groups of 4 bytes over the first 20, then groups of 8: 60 bytes print as five 4-byte
        // groups and five 8-byte groups, with no trailing space.
        if (i + 1 < size && (i < 20 ? i % 4 == 3 : (i - 20) % 8 == 7)) {
            text += ' ';
        }
    }
    return text;
}

// What ended a reading or a conversion: the end of the input, or the bad
// line the reference found, with its number, its fault and its excerpt.
std::string compare_end(const quorvel::SampleReader& reader, quorvel::ReadStatus status,
                        const reference::Reading& expected) {
    std::string report;
    char line[512];
    const bool bad = expected.fault != reference::Fault::none;
    // A bad line found by the reference must end the reader with bad_line; otherwise the reader
    // must reach end_of_input.
    const quorvel::ReadStatus want_status = bad ? quorvel::ReadStatus::bad_line : quorvel::ReadStatus::end_of_input;
    if (status != want_status) {
        std::snprintf(line, sizeof line, "ended with status %d, expected %d\n", static_cast<int>(status),
                      static_cast<int>(want_status));
        report += line;
    } else if (bad) {
        // Line number, fault and excerpt are checked only when both sides stopped at a bad line,
        // since they mean nothing otherwise.
        if (reader.line_number != expected.bad_line) {
            std::snprintf(line, sizeof line, "bad line %llu, expected %llu\n",
                          static_cast<unsigned long long>(reader.line_number),
                          static_cast<unsigned long long>(expected.bad_line));
            report += line;
        }
        if (std::string_view(fault_name(reader.fault)) != fault_name(expected.fault) ||
            reader.numbers_read != expected.numbers_read) {
            std::snprintf(line, sizeof line, "fault %s after %d numbers, expected %s after %d\n",
                          fault_name(reader.fault), reader.numbers_read, fault_name(expected.fault),
                          expected.numbers_read);
            report += line;
        }
        char excerpt[256];
        // Builds the reader's excerpt of its current line into a 256-byte buffer, so it is
        // compared as the program would print it.
        quorvel::bad_line_excerpt(reader, excerpt, sizeof excerpt);
        if (excerpt != expected.excerpt) {
            report += "excerpt '" + std::string(excerpt) + "', expected '" + expected.excerpt + "'\n";
        }
    }
    return report;
}

}  // namespace

std::string describe(double value) {
    char text[80];
    // %.17g is enough to round-trip any double, %a shows the exact binary value, and the raw bits
    // also separate signs of zero and NaN payloads.
    std::snprintf(text, sizeof text, "%.17g (%a, bits %016" PRIx64 ")", value, value,
                  std::bit_cast<std::uint64_t>(value));
    return text;
}

std::string compare_reader(quorvel::SampleReader& reader, int fd, std::size_t block_size,
                           const reference::Reading& expected, std::int32_t day, std::int32_t leapsec) {
    quorvel::attach(reader, fd, block_size);
    std::vector<quorvel::EgiSample> samples;
    quorvel::ReadStatus status = quorvel::ReadStatus::ok;
    // Reads until next_sample returns anything but ok; that last status is kept for compare_end.
    for (quorvel::EgiSample sample; (status = quorvel::next_sample(reader, sample)) == quorvel::ReadStatus::ok;) {
        samples.push_back(sample);
    }

    std::string report;
    char line[512];
    if (samples.size() != expected.samples.size()) {
        std::snprintf(line, sizeof line, "%zu samples, expected %zu\n", samples.size(), expected.samples.size());
        report += line;
    }
    // Only the samples both sides have are compared; a difference in count has already been
    // reported.
    for (std::size_t i = 0; i < samples.size() && i < expected.samples.size(); ++i) {
        const double got[4] = {samples[i].time, samples[i].att1, samples[i].att2, samples[i].att3};
        const reference::Sample& want_sample = expected.samples[i];
        const double want[4] = {want_sample.time, want_sample.att1, want_sample.att2, want_sample.att3};
        for (int field = 0; field < 4; ++field) {
            if (!same_bits(got[field], want[field])) {
                std::snprintf(line, sizeof line, "sample %zu number %d: %s, expected %s\n", i + 1, field + 1,
                              describe(got[field]).c_str(), describe(want[field]).c_str());
                report += line;
            }
        }
    }
    report += compare_end(reader, status, expected);
    // Records and the summary are compared only once the samples agree, since otherwise they would
    // be encodings of different samples.
    if (!report.empty()) {
        return report;
    }

    // The samples agree: so must what is made of them.
    quorvel::TimeRange range;
    reference::Range want_range;
    const quorvel::RunParameters parameters{day, leapsec};
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // A sample with a zero time tag is skipped here: it neither widens either range nor has
        // its record compared.
        if (samples[i].time == 0.0) {
            continue;
        }
        quorvel::update(range, samples[i].time);
        reference::update(want_range, expected.samples[i].time);
        unsigned char bytes[quorvel::record_size];
        quorvel::serialize(quorvel::encode(samples[i], parameters), bytes);
        // The reference builds its bytes from its own copy of the sample, so a difference in
        // encoding or in serializing shows up here.
        const reference::RecordBytes want = reference::record_bytes(expected.samples[i], day, leapsec);
        if (!std::equal(want.begin(), want.end(), bytes)) {
            std::snprintf(line, sizeof line, "record %zu: %s\n    expected %s\n", i + 1,
                          hex(bytes, sizeof bytes).c_str(), hex(want.data(), want.size()).c_str());
            report += line;
        }
    }
    const quorvel::SummaryLine summary = quorvel::summary_line(range, leapsec);
    const std::string want_summary = reference::summary_line(want_range, leapsec);
    if (std::string_view(summary.text.data(), summary.length) != want_summary) {
        report += "summary '" + std::string(summary.text.data(), summary.length) + "', expected '" + want_summary +
                  "'\n";
    }
    return report;
}

std::vector<const quorvel::Form*> runnable_forms() {
    std::vector<const quorvel::Form*> forms;
    for (const quorvel::Form* form : quorvel::built_forms()) {
        // Keeps only the forms that runs_here accepts, in the order built_forms gives them.
        if (quorvel::runs_here(*form)) {
            forms.push_back(form);
        }
    }
    return forms;
}

std::string compare_conversion(const quorvel::Form& form, quorvel::SampleReader& reader, quorvel::RecordWriter& writer,
                               int input_fd, int output_fd, std::size_t block_size, WriterStart start,
                               const reference::Run& expected, std::int32_t day, std::int32_t leapsec) {
    quorvel::attach(reader, input_fd, block_size);
    quorvel::attach(writer, output_fd);
    const quorvel::RunParameters parameters{day, leapsec};
    quorvel::fill_constant_fields(writer, day);
    // Records the buffer holds already, written before the conversion's
    // own: what is left is the room given. They are taken off the file below.
    const std::size_t room = std::clamp<std::size_t>(start.room, 1, quorvel::records_per_block);
    const std::size_t lead = (quorvel::records_per_block - room) * quorvel::record_size;
    // Marking lead bytes as used makes the writer write them ahead of the conversion's own
    // records, whatever they hold.
    writer.output.used = lead;
    quorvel::TimeRange range;
    quorvel::ConversionEnd end;
    quorvel::EgiSample first;
    // With first_alone, the first sample is read here and handed to convert; if that read is not
    // ok, its status becomes end.status and convert is not called.
    if (!start.first_alone) {
        end = quorvel::convert(form, reader, writer, range, parameters, nullptr);
    } else if ((end.status = quorvel::next_sample(reader, first)) == quorvel::ReadStatus::ok) {
        end = quorvel::convert(form, reader, writer, range, parameters, &first);
    }
    // A failed flush or write ends the comparison with one line, since the file cannot be trusted.
    if (!quorvel::flush(writer) || !end.written) {
        return "a write failed\n";
    }
    std::string report = compare_end(reader, end.status, expected.reading);
    // The file less the records written before the conversion's own.
    struct stat file {};
    // A file shorter than the lead means even the records written before the conversion did not
    // reach it.
    if (::fstat(output_fd, &file) != 0 || static_cast<std::size_t>(file.st_size) < lead) {
        return report + "the file holds fewer bytes than the " + std::to_string(lead) +
               " written before the conversion\n";
    }
    std::string records(static_cast<std::size_t>(file.st_size) - lead, '\0');
    // pread at lead + done reads from a fixed offset, so the descriptor's position does not
    // matter; a read of 0 bytes or an error stops with a failure line.
    for (std::size_t done = 0; done < records.size();) {
        const ssize_t got = ::pread(output_fd, records.data() + done, records.size() - done,
                                    static_cast<off_t>(lead + done));
        if (got <= 0) {
            return report + "cannot read the records back\n";
        }
        done += static_cast<std::size_t>(got);
    }
    if (records != expected.records) {
        std::size_t at = 0;
        // Finds the first differing byte; if one string is a prefix of the other, at stops at the
        // shorter length. With 60-byte records, a difference at byte 130 gives record index 2,
        // reported as record 3.
        while (at < records.size() && at < expected.records.size() && records[at] == expected.records[at]) {
            ++at;
        }
        const std::size_t record = at / quorvel::record_size;
        const auto bytes_of = [record](const std::string& all) {
            // Both bounds are clamped, so a record past the end of one side prints as empty hex.
            const std::size_t from = std::min(all.size(), record * quorvel::record_size);
            const std::size_t size = std::min(all.size() - from, quorvel::record_size);
            return hex(reinterpret_cast<const unsigned char*>(all.data() + from), size);
        };
        report += "records: " + std::to_string(records.size() / quorvel::record_size) + ", expected " +
                  std::to_string(expected.records.size() / quorvel::record_size) + "; record " +
                  std::to_string(record + 1) + " is " + bytes_of(records) + "\n    expected " +
                  bytes_of(expected.records) + "\n";
    }
    // The count the program reports after a bad line.
    if (writer.records != expected.records.size() / quorvel::record_size) {
        report += "counted " + std::to_string(writer.records) + " records, expected " +
                  std::to_string(expected.records.size() / quorvel::record_size) + "\n";
    }
    // range holds the time tags the conversion itself recorded, so this checks its range keeping
    // as well.
    const quorvel::SummaryLine summary = quorvel::summary_line(range, leapsec);
    if (std::string_view(summary.text.data(), summary.length) != expected.summary) {
        report += "summary '" + std::string(summary.text.data(), summary.length) + "', expected '" +
                  expected.summary + "'\n";
    }
    return report;
}

std::string compare_record(const reference::Sample& sample, std::int32_t day, std::int32_t leapsec) {
    // Copies the reference sample field by field into the converter's sample type, so both sides
    // encode the same four numbers.
    const quorvel::EgiSample product_sample{sample.time, sample.att1, sample.att2, sample.att3};
    unsigned char bytes[quorvel::record_size];
    quorvel::serialize(quorvel::encode(product_sample, quorvel::RunParameters{day, leapsec}), bytes);
    const reference::RecordBytes want = reference::record_bytes(sample, day, leapsec);
    if (std::equal(want.begin(), want.end(), bytes)) {
        return "";
    }
    return "time " + describe(sample.time) + " att1 " + describe(sample.att1) + " att2 " + describe(sample.att2) +
           " att3 " + describe(sample.att3) + " day " + std::to_string(day) + " leapsec " +
           std::to_string(leapsec) + ":\n  record   " + hex(bytes, sizeof bytes) + "\n  expected " +
           hex(want.data(), want.size()) + "\n";
}

std::string compare_summary(double first, double last, std::int32_t leapsec) {
    std::string report;
    quorvel::TimeRange direct;
    // The direct ranges take first and last as given, without going through update, so
    // summary_line sees exactly these values.
    direct.first = first;
    direct.last = last;
    reference::Range want_direct;
    want_direct.first = first;
    want_direct.last = last;

    quorvel::TimeRange updated;
    // The updated ranges check that update applied to first and then last gives the same summary
    // on both sides.
    quorvel::update(updated, first);
    quorvel::update(updated, last);
    reference::Range want_updated;
    reference::update(want_updated, first);
    reference::update(want_updated, last);

    const std::pair<const quorvel::TimeRange*, const reference::Range*> cases[] = {{&direct, &want_direct},
                                                                                  {&updated, &want_updated}};
    for (const auto& [range, want_range] : cases) {
        const quorvel::SummaryLine line = quorvel::summary_line(*range, leapsec);
        const std::string want = reference::summary_line(*want_range, leapsec);
        if (std::string_view(line.text.data(), line.length) != want) {
            report += "range " + describe(range->first) + " .. " + describe(range->last) + " leapsec " +
                      std::to_string(leapsec) + ": '" + std::string(line.text.data(), line.length) +
                      "', expected '" + want + "'\n";
        }
    }
    return report;
}

}  // namespace proof
