#include "conversion/conversion.h"

#include <algorithm>

namespace quorvel {

namespace {

// The records of the stretch of lines at the reader's position: with the
// current layout, or, when its first line does not fit that, with the one
// chosen for it (kept or learnt). At most places records go to the writer's
// places from next_place on. Returns the lines taken; none when the general
// scanner is to read the line.
std::size_t put_stretch(const Form& form, SampleReader& reader, RecordWriter& writer, TimeRange& range,
                        const RunParameters& parameters, std::size_t places, ConversionEnd& end) {
    LayoutStretch stretch = layout_stretch(reader);
    if (stretch.first == nullptr) {
        return 0;
    }
    stretch.most_records = places;
    StretchRecords taken;
    if (stretch.layout != nullptr) {
        taken = form.put_stretch_records(stretch, next_place(writer), parameters);
    }
    if (taken.lines == 0) {
        if (!choose_layout(reader, taken.key)) {
            return 0;
        }
        stretch.layout = reader.fast_path.current;
        taken = form.put_stretch_records(stretch, next_place(writer), parameters);
    }
    take_stretch_lines(reader, taken.lines, taken.bytes, taken.layout);
    end.stretch_lines += taken.lines;
    end.redone_lines += taken.redone ? taken.lines : 0;
    if (taken.records != 0) {
        add_records(writer, taken.records);
        update(range, taken.extremes[0]);
        update(range, taken.extremes[1]);
    }
    return taken.lines;
}

}  // namespace

ConversionEnd convert(const Form& form, SampleReader& reader, RecordWriter& writer, TimeRange& range,
                      const RunParameters& parameters, const EgiSample* first) {
    ConversionEnd end;
    if (writer.output.write_errno != 0) {
        end.written = false;
        return end;
    }
    EgiSample sample;
    bool pending = first != nullptr;
    if (pending) {
        sample = *first;
    }
    for (;;) {
        if (!pending) {
            // A full block is written when the next record needs the room:
            // the stretch puts that record in the spare place, so that a read
            // error met first is reported first.
            const std::size_t left = places_left(writer);
            if (put_stretch(form, reader, writer, range, parameters, left != 0 ? left : 1, end) != 0) {
                if (!write_full_block(writer)) {
                    // The conversion ends as if no line after the one of the
                    // record not written had been read.
                    end.written = false;
                    break;
                }
                continue;
            }
            end.status = next_sample(reader, sample);
            if (end.status != ReadStatus::ok) {
                break;
            }
            ++end.scanned_lines;
        }
        pending = false;
        if (sample.time == 0.0) {
            continue;
        }
        update(range, sample.time);
        if (places_left(writer) == 0) {
            platform::flush(writer.output);
            if (writer.output.write_errno != 0) {
                // The conversion ends as if no line after this one had been
                // read.
                end.written = false;
                break;
            }
        }
        put_fields(next_place(writer), encode_fields(sample, parameters));
        add_records(writer, 1);
    }
    return end;
}

}  // namespace quorvel
