// The stretch driver the vector forms share: the loop over a stretch's lines
// (each checked against its layout, a line that fits it not looked up among
// the kept layouts by its key), the pass that takes every line within one
// day, its check, the pass line by line without that assumption, and the
// stretch's extremes. It is no header of its own: each form's file includes
// it inside its unnamed namespace, after its own steps, so that its code is
// compiled once for each form with that form's instructions and is that
// form's own, as simdjson compiles its generic/ code once per
// implementation. No include guard, for that reason.
//
// The form defines, before the include:
//   struct StretchConstants;   what every line of a stretch needs: made by
//       stretch_constants(const KeptLayout& first, std::uint64_t day_base,
//       const RunParameters&)
//   struct LayoutConstants;    what a layout's lines need: made by
//       layout_constants(const KeptLayout&, const StretchConstants&)
//   template <int steps> bool line_fits(const char* line, const KeptLayout&):
//       the line checked in its first steps vector steps
//   LineKey window_key(const char* line): line_key's bits
//   std::uint64_t first_time_units(const char* line, const KeptLayout&):
//       the time tag's units of a line of the layout, without the sign
//   template <bool within_day> __m128d put_line_record(const char* line,
//       const LayoutConstants&, char* place, const StretchConstants&):
//       the line's record into place; returns its time tag's units, without
//       the sign, in the first lane
//   step_size, the bytes of a step.

// Whether a stretch's lines may go on with the layout found for a line: one
// the vector rules take, with the time tag's sign of the stretch (the
// extremes and the second of day rest on it), and no longer than the steps
// the stretch checks.
template <int steps>
[[gnu::always_inline]] inline bool goes_on_with(const KeptLayout& found, std::uint64_t time_sign) {
    return found.field_units && found.places.signs[0] == time_sign &&
           found.length <= static_cast<std::size_t>(steps * step_size);
}

// The kept layout a line that does not fit the one before fits, found by its
// key, when the stretch may go on with it; else null, and key is the line's.
// Out of the loop, as most lines do not need it, so that the loop keeps its
// registers for those.
template <int steps>
[[gnu::noinline]] const KeptLayout* layout_found(const char* line, const KeptLayout* kept, std::uint64_t time_sign,
                                                 LineKey& key) {
    const LineKey line_key = window_key(line);
    for (const KeptLayout* found = find_kept_layout(kept, line_key); found != nullptr;
         found = find_kept_layout(kept, line_key, found)) {
        if (line_fits<steps>(line, *found)) {
            if (goes_on_with<steps>(*found, time_sign)) {
                return found;
            }
            break;
        }
    }
    key = line_key;
    return nullptr;
}

// What a pass over a stretch did.
struct PassOutcome {
    const char* end;              // the end of the last line taken
    char* places_end;             // the end of the records written
    std::size_t lines;
    const KeptLayout* layout;     // the last line's layout
    LineKey key;                  // the key of the line that stopped the pass, when looked up
    double lowest;                // the least and greatest time units of the records
    double highest;
};

// The lines of the stretch that fit a kept layout, each written as a record.
// within_day: every line is taken as lying in the day that starts at the
// stretch's base, with no time tag zero, as every line of a recording's
// stretch does; the caller checks both after. Otherwise a line whose time
// tag is zero makes no record.
template <bool within_day, int steps>
[[gnu::always_inline]] inline PassOutcome put_lines(const LayoutStretch& stretch, char* places,
                                                    const StretchConstants& c) {
    const KeptLayout* layout = stretch.layout;
    const KeptLayout* before = stretch.layout;   // the layout of the lines before the last change
    const std::uint64_t time_sign = layout->places.signs[0];
    LayoutConstants lc = layout_constants(*layout, c);
    const char* line = stretch.first;
    // No line is longer than the window: so many lines all start at most at
    // last_start, and one count bounds the loop.
    const std::size_t most_lines = static_cast<std::size_t>(stretch.last_start - stretch.first) / window_size + 1;
    char* place = places;
    char* const places_end = places + std::min(stretch.most_records, most_lines) * record_size;
    __m128d low = _mm_set_sd(HUGE_VAL);
    __m128d high = _mm_setzero_pd();
    std::size_t lines = 0;
    LineKey key;
    while (place != places_end && (within_day || lines != most_lines)) {
        if (!line_fits<steps>(line, *layout)) {
            // A file that goes back and forth between two layouts finds the
            // line's layout in the one before.
            const KeptLayout* found = before;
            if (!line_fits<steps>(line, *found)) {
                found = layout_found<steps>(line, stretch.kept, time_sign, key);
                if (found == nullptr) {
                    break;
                }
            }
            before = layout;
            layout = found;
            lc = layout_constants(*found, c);
        }
        const __m128d units = put_line_record<within_day>(line, lc, place, c);
        if constexpr (within_day) {
            low = _mm_min_sd(low, units);
            high = _mm_max_sd(high, units);
            place += record_size;
        } else {
            ++lines;
            if (_mm_cvtsd_f64(units) != 0.0) {
                low = _mm_min_sd(low, units);
                high = _mm_max_sd(high, units);
                place += record_size;
            }
        }
        line += layout->length;
    }
    if constexpr (within_day) {
        lines = static_cast<std::size_t>(place - places) / record_size;
    }
    return {line, place, lines, layout, key, _mm_cvtsd_f64(low), _mm_cvtsd_f64(high)};
}

// The stretch's records: within one day where the first line's day and the
// leap seconds allow, and again without that where the stretch did not keep
// to it.
template <int steps>
StretchRecords put_stretch_in_steps(const LayoutStretch& stretch, char* places, const RunParameters& parameters) {
    const KeptLayout& first = *stretch.layout;
    // The day of the stretch's first line, which fits its layout.
    const std::uint64_t whole_seconds = first_time_units(stretch.first, first) / 10'000'000;
    const std::uint64_t base = whole_seconds - whole_seconds % 86400;
    const StretchConstants c = stretch_constants(first, base, parameters);
    // W - base less the leap seconds must lie within int32.
    const bool day_fits = parameters.leapsec > std::numeric_limits<std::int32_t>::min() + 86400 &&
                          parameters.leapsec < std::numeric_limits<std::int32_t>::max() - 86400;
    PassOutcome pass{};
    bool taken = false;
    if (day_fits) {
        pass = put_lines<true, steps>(stretch, places, c);
        const double day_units = static_cast<double>(base) * 1e7;
        taken = pass.lines == 0 ||
                (pass.lowest >= 1.0 && pass.lowest >= day_units && pass.highest < day_units + 864e9);
    }
    StretchRecords result;
    if (!taken) {
        pass = put_lines<false, steps>(stretch, places, c);
        result.redone = day_fits;
    }
    result.lines = pass.lines;
    result.bytes = static_cast<std::size_t>(pass.end - stretch.first);
    result.records = static_cast<std::size_t>(pass.places_end - places) / record_size;
    result.layout = pass.layout;
    result.key = pass.key;
    // The range of the stretch's time tags as their units: the sign is the
    // stretch's, and the doubles, each the units divided by 10^7 rounded
    // once, are in the units' order, so the stretch's extremes are the
    // doubles of its extreme units.
    if (result.records != 0) {
        const bool negative = first.places.signs[0] != 0;
        result.extremes[0] = negative ? -(pass.lowest / 1e7) : pass.lowest / 1e7;
        result.extremes[1] = negative ? -(pass.highest / 1e7) : pass.highest / 1e7;
    }
    return result;
}
