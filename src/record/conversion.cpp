/*
 * Builds convert in its AVX2 form: AVX2 and FMA are enabled for this one function, and flatten
 * compiles every call it makes into it, so the inlined loop uses those instructions.
 */
#include "record/conversion.h"

namespace quorvel {

#if defined(QUORVEL_AVX2)
[[gnu::target("avx2,fma"), gnu::flatten]] ConversionEnd convert_avx2(SampleReader& reader, RecordWriter& writer,
                                                                    TimeRange& range, const RunParameters& parameters,
                                                                    EgiSample* batch, std::size_t batch_size,
                                                                    std::size_t pending) {
    // Forwards every argument unchanged.
    return convert<Vectors::avx2>(reader, writer, range, parameters, batch, batch_size, pending);
}
#endif

}  // namespace quorvel
