// The conversion loop: samples from the reader into records, the time range
// widened by each. Lines are read a batch at a time and then encoded: two
// short loops keep more independent work in flight, and fewer values live
// at once, than one long one (a loop that encoded each line as it read it
// took 5% more instructions a line).
#pragma once

#include <cstddef>

#include "reader/sample_reader.h"
#include "record/encoder.h"
#include "record/record_writer.h"
#include "record/time_range.h"

namespace quorvel {

// What ended a conversion: the reader's status (end_of_input, bad_line or
// read_error), or a failed write, after which status is ok and nothing more
// is read.
struct ConversionEnd {
    ReadStatus status = ReadStatus::ok;
    bool written = true;
};

// Writes the changing fields of the sample's record into its place, laid
// out by lay_out, with the vector code of the form V: in the AVX2 form, from
// the units where the line fast path read them all, in one vector.
template <Vectors V = Vectors::baseline>
[[gnu::always_inline]] inline void put_record_fields(char* place, const EgiSample& sample,
                                                     const RunParameters& parameters) {
#if defined(QUORVEL_AVX2)
    if constexpr (V == Vectors::avx2) {
        if (sample.units_known && sample.time_units_known) {
            const __m128i fields =
                from_digits::avx2::record_fields(sample.time, sample.time_units, sample.att1, sample.att2,
                                                 sample.att1_units, sample.att2_units, parameters.leapsec);
            put_big_endian_fields(place, fields);
            put_float64_be(reinterpret_cast<unsigned char*>(place) + 20, sample.att3);
            return;
        }
    }
#endif
    put_fields(place, encode_fields<V>(sample, parameters));
}

// Converts the first pending samples of batch, then the input from the
// reader's position to its end, a bad line, a read error or a failed write,
// batch_size samples at a time into batch, with the vector code of the form
// V. The writer must have been laid out for parameters.day.
// Inline, so that it is compiled where the reader and the writer are
// known apart: given as two references, a record stored through a char
// pointer might alias the reader's state, which the compiler would then
// load again after every record.
template <Vectors V = Vectors::baseline>
[[gnu::always_inline]] inline ConversionEnd convert(SampleReader& reader, RecordWriter& writer, TimeRange& range,
                                                    const RunParameters& parameters, EgiSample* batch,
                                                    std::size_t batch_size, std::size_t pending) {
    ConversionEnd end;
    auto& output = writer.output;
    if (output.write_errno != 0) {
        end.written = false;
        return end;
    }
    // What the loop changes is kept in locals and stored after each batch:
    // each record is written through a char pointer, which may alias any
    // object in memory, and would make the compiler load it all again after
    // every record.
    const RunParameters run_parameters = parameters;
    TimeRange run_range = range;
    while (end.status == ReadStatus::ok && end.written) {
        const std::size_t count = pending != 0 ? pending : next_samples<V>(reader, batch, batch_size, end.status);
        pending = 0;
        std::size_t used = output.used;
        std::uint64_t records = writer.records;
        for (std::size_t i = 0; i < count; ++i) {
            const EgiSample& sample = batch[i];
            if (sample.time == 0.0) {
                continue;
            }
            update(run_range, sample.time);
            if (output.buffer.size() - used < record_size) {
                output.used = used;
                platform::flush(output);
                used = output.used;
                if (output.write_errno != 0) {
                    // Whatever ended the batch is not reported: the
                    // conversion ends as if no line after this one had been
                    // read.
                    end.written = false;
                    end.status = ReadStatus::ok;
                    break;
                }
            }
            put_record_fields<V>(output.buffer.data() + used, sample, run_parameters);
            used += record_size;
            ++records;
        }
        output.used = used;
        writer.records = records;
    }
    range = run_range;
    return end;
}

#if defined(QUORVEL_AVX2)
// convert in the AVX2 form: everything it calls is compiled into it, for
// that processor.
ConversionEnd convert_avx2(SampleReader& reader, RecordWriter& writer, TimeRange& range,
                           const RunParameters& parameters, EgiSample* batch, std::size_t batch_size,
                           std::size_t pending);
#endif

// convert in the form vectors, the choice made at this one place.
[[gnu::always_inline]] inline ConversionEnd convert(Vectors vectors, SampleReader& reader, RecordWriter& writer,
                                                    TimeRange& range, const RunParameters& parameters,
                                                    EgiSample* batch, std::size_t batch_size, std::size_t pending) {
#if defined(QUORVEL_AVX2)
    if (vectors == Vectors::avx2) {
        return convert_avx2(reader, writer, range, parameters, batch, batch_size, pending);
    }
#else
    (void)vectors;
#endif
    return convert(reader, writer, range, parameters, batch, batch_size, pending);
}

}  // namespace quorvel
