#include "conversion/conversion.h"

#include <algorithm>

namespace quorvel {

namespace {

// The records of the stretch of lines at the reader's position into the
// writer's buffer, while room is left: the kept layout's stretch, or, when its
// first line does not fit, the stretch of a layout learnt from that line.
// Returns the lines taken; none when the general scanner is to read the
// line.
std::size_t put_stretches(const Form& form, SampleReader& reader, RecordWriter& writer, TimeRange& range,
                          const RunParameters& parameters, std::size_t room) {
    StretchRecords taken;
    LayoutStretch stretch = kept_layout_stretch(reader);
    if (stretch.most_lines != 0) {
        stretch.most_lines = std::min(stretch.most_lines, room);
        taken = form.put_stretch_records(stretch, writer.output.buffer.data() + writer.output.used, parameters);
    }
    if (taken.lines == 0) {
        stretch = learnt_layout_stretch(reader);
        if (stretch.most_lines == 0) {
            return 0;
        }
        stretch.most_lines = std::min(stretch.most_lines, room);
        taken = form.put_stretch_records(stretch, writer.output.buffer.data() + writer.output.used, parameters);
    }
    take_stretch_lines(reader, taken.lines);
    if (taken.records != 0) {
        writer.output.used += taken.records * record_size;
        writer.records += taken.records;
        update(range, taken.extremes[0]);
        update(range, taken.extremes[1]);
    }
    return taken.lines;
}

}  // namespace

ConversionEnd convert(const Form& form, SampleReader& reader, RecordWriter& writer, TimeRange& range,
                      const RunParameters& parameters, const EgiSample* first) {
    ConversionEnd end;
    auto& output = writer.output;
    if (output.write_errno != 0) {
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
            // A stretch starts only with room for a record: a full buffer is
            // written when the next record needs the room, below, so that a
            // read error met first is reported first.
            const std::size_t room = (output.buffer.size() - output.used) / record_size;
            if (room != 0 && put_stretches(form, reader, writer, range, parameters, room) != 0) {
                continue;
            }
            end.status = next_sample(reader, sample);
            if (end.status != ReadStatus::ok) {
                break;
            }
        }
        pending = false;
        if (sample.time == 0.0) {
            continue;
        }
        update(range, sample.time);
        if (output.buffer.size() - output.used < record_size) {
            platform::flush(output);
            if (output.write_errno != 0) {
                // The conversion ends as if no line after this one had been
                // read.
                end.written = false;
                break;
            }
        }
        put_fields(output.buffer.data() + output.used, encode_fields(sample, parameters));
        output.used += record_size;
        ++writer.records;
    }
    return end;
}

}  // namespace quorvel
