// The conversion loop: samples from the reader into records, the time range
// widened by each. Lines are read a batch at a time and then encoded: two
// short loops keep more independent work in flight, and fewer values live
// at once, than one long one (a loop that encoded each sample as it read it
// took 5% more instructions a line). On x86-64 a run of lines of the kept
// layout goes straight from the digits into records instead, each line's
// numbers handed over in vector registers, with no sample between.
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
// out by lay_out, with the vector code of the form V: on x86-64 from the
// units where the line fast path read them all.
template <Vectors V = Vectors::baseline>
[[gnu::always_inline]] inline void put_record_fields(char* place, const EgiSample& sample,
                                                     const RunParameters& parameters) {
#if defined(QUORVEL_SSE2)
    if (sample.units_known && sample.time_units_known) {
#if defined(QUORVEL_AVX2)
        if constexpr (V == Vectors::avx2) {
            from_digits::avx2::put_record_fields(place, sample, parameters.leapsec);
        } else
#endif
        {
            from_digits::sse2::put_record_fields(place, sample, parameters.leapsec);
        }
        put_att3(place, sample.att3);
        return;
    }
#endif
    put_fields(place, encode_fields<V>(sample, parameters));
}

#if defined(QUORVEL_SSE2)
// On x86-64 the lines of a kept layout whose units give all four changing
// fields (nearly every line a recorder writes) go from their digits straight
// into their records' places, with no sample between.
inline constexpr bool runs_to_records = true;

namespace sse2 {

// The record of a line of the kept layout into its place (laid out by
// lay_out); the units of its time tag, without their sign, which are 0 for
// a line that makes no record.
inline std::uint64_t put_line_record(const char* line, const FieldStarts& starts, const NumberFields& fields,
                                     char* place, const from_digits::sse2::LayoutSigns& signs) {
    const PairNumbers first = pair_numbers(line, starts, fields, 0);
    const PairNumbers second = pair_numbers(line, starts, fields, 2);
    const from_digits::sse2::FieldWords words = from_digits::sse2::record_fields(first, second, signs);
    put_big_endian_fields(place, words.time, words.attitudes);
    const __m128d second_values = _mm_or_pd(second.magnitudes, signs.second);
    put_att3(place, _mm_cvtsd_f64(_mm_unpackhi_pd(second_values, second_values)));
    return static_cast<std::uint64_t>(_mm_cvttsd_si64(first.units));   // below 10^15, exact
}

}  // namespace sse2

#if defined(QUORVEL_AVX2)
namespace avx2 {

// sse2::put_line_record for the AVX2 form, the leap seconds in the second
// of day's lane.
QUORVEL_AVX2_TARGET inline std::uint64_t put_line_record(const char* line, const FieldStarts& starts,
                                                         const NumberFields& fields, char* place,
                                                         __m128i leapsec) {
    // In the packed order the powers are the sample's: the time tag, att1
    // and att2 of a layout with their units all have 10^7.
    const __m256d units = packed_units(line, starts, fields);
    const __m256d magnitudes = _mm256_div_pd(units, _mm256_load_pd(fields.powers.data()));
    const __m256d signs = line_signs(fields);
    put_big_endian_fields(place, from_digits::avx2::record_fields(
                                     _mm256_permute4x64_pd(units, 0x60), _mm256_permute4x64_pd(magnitudes, 0x60),
                                     _mm256_permute4x64_pd(signs, 0x90), leapsec));
    // The time tag and att3 lie in the first and last lanes in either order.
    const __m256d values = _mm256_or_pd(magnitudes, signs);
    const __m128i att3 = _mm256_castsi256_si128(_mm256_permute4x64_epi64(_mm256_castpd_si256(values), 0x03));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(place + 20),
                     _mm_shuffle_epi8(att3, _mm_set_epi8(8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7)));
    return static_cast<std::uint64_t>(_mm_cvttsd_si64(_mm256_castpd256_pd128(units)));   // below 10^15, exact
}

}  // namespace avx2
#endif

// put_line_record in the form V; signs (for SSE2) and leapsec_lane (the
// leap seconds in its first lane, for AVX2) are made once for a run.
template <Vectors V>
[[gnu::always_inline]] inline std::uint64_t put_line_record(const char* line, const FieldStarts& starts,
                                                            const NumberFields& fields, char* place,
                                                            const from_digits::sse2::LayoutSigns& signs,
                                                            [[maybe_unused]] __m128i leapsec_lane) {
#if defined(QUORVEL_AVX2)
    if constexpr (V == Vectors::avx2) {
        return avx2::put_line_record(line, starts, fields, place, leapsec_lane);
    }
#endif
    return sse2::put_line_record(line, starts, fields, place, signs);
}

// The records of the run of lines of the kept layout at the reader's
// position, into output's buffer from used on, while room is left; the
// range widened by each. Returns the lines taken.
template <Vectors V>
[[gnu::always_inline]] inline std::size_t put_run_records(SampleReader& reader, char* records, std::size_t& used,
                                                          std::size_t room, TimeRange& range, std::int32_t leapsec) {
    FastPathState& state = reader.fast_path;
    const NumberFields& fields = state.fields;
    const FieldStarts starts = fields.starts;   // a local, as records are stored through a char pointer
    std::size_t pos = reader.begin;
    char* const first_place = records + used;
    char* place = first_place;   // a pointer, not an index: one addition a record
    // The range of the run's time tags as their units: the sign is the
    // layout's, and the doubles, each the units divided by 10^7 rounded
    // once, are in the units' order, so the run's extremes are the doubles
    // of its extreme units. Integers kept in general registers, where the
    // vector registers are all taken.
    std::uint64_t lowest = ~std::uint64_t{0};
    std::uint64_t highest = 0;
    const from_digits::sse2::LayoutSigns signs =
        from_digits::sse2::layout_signs(sse2::pair_signs(fields, 0), sse2::pair_signs(fields, 2), leapsec);
    const __m128i leapsec_lane = _mm_cvtsi32_si128(leapsec);
    const auto put_line = [&](const char* line) {
        const std::uint64_t units = put_line_record<V>(line, starts, fields, place, signs, leapsec_lane);
        if (units != 0) {
            lowest = units < lowest ? units : lowest;
            highest = units > highest ? units : highest;
            place += record_size;
        }
    };
    const std::size_t lines =
        take_layout_run<V>(buffer_data(reader), pos, SampleReader::last_fast_line_start, state, 0, room, put_line);
    if (lines != 0) {
        // Only then: the reader's state after a line the general scanner
        // read (an LF after its CR still to come) stays as it is.
        take_lines(reader, pos, lines, false);
    }
    if (place != first_place) {
        const auto time = [&](std::uint64_t units) {
            const double magnitude = static_cast<double>(units) / fields.powers[0];
            return fields.signs[0] != 0 ? -magnitude : magnitude;
        };
        update(range, time(lowest));
        update(range, time(highest));
    }
    used += static_cast<std::size_t>(place - first_place);
    return lines;
}
#else
inline constexpr bool runs_to_records = false;
#endif

// Converts the first pending samples of batch, then the input from the
// reader's position to its end, a bad line, a read error or a failed write,
// batch_size samples at a time into batch, with the vector code of the form
// V; on x86-64, a run of lines that can go straight into records does. The
// writer must have been laid out for parameters.day.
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
        std::size_t used = output.used;
        std::uint64_t records = writer.records;
        if constexpr (runs_to_records) {
            // With room for a record: a full buffer is written when the
            // next record needs the room, as below, so that a read error
            // met first is reported first, in every form.
            if (pending == 0 && has_field_units(reader.fast_path) && checks_kept_layout(reader.fast_path) &&
                output.buffer.size() - used >= record_size) {
                const std::size_t before = used;
                const std::size_t lines = put_run_records<V>(reader, output.buffer.data(), used,
                                                             (output.buffer.size() - used) / record_size, run_range,
                                                             run_parameters.leapsec);
                output.used = used;
                writer.records = records + (used - before) / record_size;
                if (lines != 0) {
                    continue;
                }
            }
        }
        const std::size_t count =
            pending != 0 ? pending : next_samples<V, runs_to_records>(reader, batch, batch_size, end.status);
        pending = 0;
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
