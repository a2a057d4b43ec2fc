/*
 * Turns X/Y signal pairs into one power spectrum per site and picks the frequencies that stand out
 * in their sum. computeSpectrum checks the input and works through the sites in batches: the
 * workers call periodogram for the full signal and both halves, then the calling thread adds the
 * results up. Peaks of the sum are tested against localNoiseFloor, ranked, and rated by how many
 * sites and which halves show them too. The caller's result is written only after the last point
 * where the run can fail. computeLocalSpectrum sends a single accepted site down the same path.
 */
#include "site_spectra.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <memory>

namespace vexo::SpectrumAnalysis {

namespace {

constexpr double kPi = 3.141592653589793;
// Counts single signals, so 2048 sites with an X and a Y signal each.
constexpr int kMaximumSignals = 4096;
constexpr int kMinimumSignalLength = 64;
constexpr int kMaximumSignalLength = 65536;
constexpr qint64 kMaximumTotalSamples = 16777216;
constexpr int kMaximumCandidates = 20;

bool cancelled(const project_data::CancellationCallback& cancel)
{
    return cancel && cancel();
}

// Returns n itself when it is a power of two: 300 gives 512 and 512 gives 512. The signal length
// limit keeps the shift far from overflow.
int nextPowerOfTwo(int n)
{
    int p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

// In-place radix-2 decimation-in-time transform of a power-of-two length; the twiddles of
// each stage come from a recurrence on exp(-2 pi i / span). False when cancelled.
bool fft(std::vector<std::complex<double>>& data, std::vector<std::complex<double>>& twiddles,
         const project_data::CancellationCallback& cancel)
{
    const std::size_t n = data.size();
    // Puts the input into bit-reversed order, which the in-place stages need. j counts in reverse,
    // carrying from the top bit down: for n = 8 it runs 4, 2, 6, 1, 5, 3, 7. Testing i < j swaps a
    // pair once instead of swapping it back.
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(data[i], data[j]);
    }
    // Each stage joins pairs of finished half-length transforms into one of length span, so the
    // stages must run from short to long. The loop reaches n exactly only for a power of two.
    for (std::size_t span = 2; span <= n; span <<= 1) {
        if (cancelled(cancel))
            return false;
        const std::size_t half = span / 2;
        const double angle = -2.0 * kPi / double(span);
        const std::complex<double> step(std::cos(angle), std::sin(angle));
        twiddles.resize(half);
        std::complex<double> w(1.0, 0.0);
        for (std::size_t k = 0; k < half; ++k) {
            twiddles[k] = w;
            w *= step;
        }
        for (std::size_t start = 0; start < n; start += span) {
            for (std::size_t k = 0; k < half; ++k) {
                const std::complex<double> u = data[start + k];
                const std::complex<double> v = data[start + k + half] * twiddles[k];
                data[start + k] = u + v;
                data[start + k + half] = u - v;
            }
        }
    }
    return true;
}

// Takes a copy because nth_element reorders its input and the caller still needs the bins in
// order.
double noiseFloorOf(std::vector<double> bins)
{
    // Bins 1 .. N / 2 - 1: an odd count, so the middle element is the median.
    if (bins.size() < 2)
        return 1e-30;
    auto first = bins.begin() + 1;
    const auto middle = first + (bins.end() - first) / 2;
    std::nth_element(first, middle, bins.end());
    return std::max(*middle, 1e-30);
}

// The half-signal spectra of one site, by axis. They wait here until the calling thread has added
// them to the sums; the next batch overwrites the slot.
struct SiteWork {
    std::vector<double> firstHalf[2];
    std::vector<double> secondHalf[2];
};

} // namespace

// Removes the least-squares line, applies a Hann window, pads with zeros to fftSize and returns
// the power of bins 0 to fftSize / 2 - 1, with bin 0 left at 0. fftSize must be a power of two for
// fft. An empty vector means cancelled or a range outside the signal.
std::vector<double> periodogram(const std::vector<float>& signal, int offset, int count,
                                int fftSize, const project_data::CancellationCallback& cancel)
{
    if (cancelled(cancel))
        return {};
    // The window divides by count - 1, so a single sample cannot be used.
    if (offset < 0 || count < 2 || fftSize < count || std::size_t(offset) + count > signal.size())
        return {};
    const float* x = signal.data() + offset;
    double sum = 0.0;
    for (int j = 0; j < count; ++j)
        sum += x[j];
    const double mean = sum / count;
    const double centre = (count - 1) / 2.0;
    double numerator = 0.0;
    double denominator = 0.0;
    for (int j = 0; j < count; ++j) {
        const double t = j - centre;
        numerator += x[j] * t;
        denominator += t * t;
    }
    const double slope = denominator != 0.0 ? numerator / denominator : 0.0;

    std::vector<std::complex<double>> data(static_cast<std::size_t>(fftSize));
    double windowSum = 0.0;
    for (int j = 0; j < count; ++j) {
        // The window falls to 0 at both ends, which limits the leakage of a strong oscillation
        // into distant bins when its periods do not fit the interval.
        const double w = 0.5 - 0.5 * std::cos(2.0 * kPi * j / double(count - 1));
        windowSum += w;
        data[std::size_t(j)] = (x[j] - mean - (j - centre) * slope) * w;
    }
    std::vector<std::complex<double>> twiddles;
    if (!fft(data, twiddles, cancel))
        return {};
    std::vector<double> bins(std::size_t(fftSize / 2), 0.0);
    // Dividing by the squared window sum makes levels comparable between signal lengths, and the 2
    // adds the mirrored negative frequency. A sine of amplitude A centred on a bin gives about A *
    // A / 2.
    const double scale = 2.0 / (windowSum * windowSum);
    for (int k = 1; k < fftSize / 2; ++k)
        bins[std::size_t(k)] = std::norm(data[std::size_t(k)]) * scale;
    return bins;
}

// The median of up to 10 bins on either side, leaving out the bin itself and two neighbours so
// that a peak does not raise its own floor. Near the low end fewer remain: bin 5 of a long
// spectrum uses bins 1, 2 and 8 to 17. The lower bound of 1e-30 keeps ratios to it finite.
double localNoiseFloor(const std::vector<double>& spectrum, int bin)
{
    const int lastBin = int(spectrum.size()) - 1;
    double values[24];
    int count = 0;
    for (int j = std::max(bin - 12, 1); j <= std::min(bin + 12, lastBin); ++j) {
        if (std::abs(j - bin) > 2)
            values[count++] = spectrum[std::size_t(j)];
    }
    if (count == 0)
        return 1e-30;
    std::nth_element(values, values + count / 2, values + count);
    return std::max(values[count / 2], 1e-30);
}

// Expects the X and Y signals of a site next to each other and one prepared siteSpectra entry per
// pair. result->request must already be filled in, because the stability test reads its frame
// range. Returns false on unusable input or cancellation.
bool computeSpectrum(const std::vector<std::vector<float>>& segments, double sampleRate,
                     project_data::SpectrumResult* result,
                     const project_data::CancellationCallback& cancel,
                     zavara_core::WorkerPool* pool, const SpectrumProgress& progress)
{
    if (!result || segments.empty() || segments.size() > std::size_t(kMaximumSignals)
        || segments.size() % 2 != 0 || !std::isfinite(sampleRate) || sampleRate <= 0.0
        || result->siteSpectra.size() * 2 != segments.size())
        return false;
    int longest = 0;
    int shortest = kMaximumSignalLength;
    qint64 total = 0;
    for (const std::vector<float>& signal : segments) {
        if (cancelled(cancel))
            return false;
        if (signal.size() < std::size_t(kMinimumSignalLength)
            || signal.size() > std::size_t(kMaximumSignalLength))
            return false;
        total += qint64(signal.size());
        if (total > kMaximumTotalSamples)
            return false;
        // One non-finite value would spread through the transform into the whole spectrum of its
        // site and from there into the sum.
        for (float v : signal) {
            if (!std::isfinite(v))
                return false;
        }
        longest = std::max(longest, int(signal.size()));
        shortest = std::min(shortest, int(signal.size()));
    }
    const int siteCount = int(segments.size() / 2);
    for (int s = 0; s < siteCount; ++s) {
        if (segments[2 * s].size() != segments[2 * s + 1].size())
            return false;
    }

    // One transform size for all sites makes bin k the same frequency everywhere, so spectra of
    // different signal lengths can be added. A longest signal of 300 gives N = 512 and, from 150,
    // halfN = 256.
    const int N = nextPowerOfTwo(longest);
    const int halfN = nextPowerOfTwo(longest / 2);
    const int bins = N / 2;
    const int halfBins = halfN / 2;
    std::vector<double> summed(std::size_t(bins), 0.0);
    std::vector<double> firstHalfSum(std::size_t(halfBins), 0.0);
    std::vector<double> secondHalfSum(std::size_t(halfBins), 0.0);

    // Filled here and moved into the result only on success.
    std::vector<project_data::SiteSpectrum> siteSpectra = result->siteSpectra;

    std::unique_ptr<zavara_core::WorkerPool> ownPool;
    if (!pool)
        ownPool = std::make_unique<zavara_core::WorkerPool>();
    zavara_core::WorkerPool& workers = pool ? *pool : *ownPool;
    // Bounds the spectra held at once, as well as following the thread count: N = 65536 allows at
    // most 16 sites per batch, N = 512 allows 2048.
    const int batch = std::min({siteCount, std::max(1, workers.threadCount()),
                                std::max(1, 67108864 / (N * 64))});
    std::vector<SiteWork> work(static_cast<std::size_t>(batch));
    std::atomic<bool> failed{false};

    for (int s = 0; s < siteCount; s += batch) {
        if (cancelled(cancel))
            return false;
        const int n = std::min(batch, siteCount - s);
        // A task writes only its own work slot and its own siteSpectra entry, so the shared flag
        // is the only thing that needs to be atomic. The sums below rely on the slots being
        // complete when the call returns.
        zavara_core::parallelFor(workers, n, qint64(N) * 32, [&](int begin, int end) {
            for (int a = begin; a < end; ++a) {
                if (failed.load() || cancelled(cancel)) {
                    failed.store(true);
                    return;
                }
                const int site = s + a;
                SiteWork& slot = work[std::size_t(a)];
                std::vector<double> full[2];
                for (int axis = 0; axis < 2; ++axis) {
                    const std::vector<float>& signal = segments[std::size_t(2 * site + axis)];
                    const int length = int(signal.size());
                    full[axis] = periodogram(signal, 0, length, N, cancel);
                    // The halves have equal length and leave out the middle sample of an odd
                    // signal: 301 samples give 0 to 149 and 151 to 300.
                    slot.firstHalf[axis] = periodogram(signal, 0, length / 2, halfN, cancel);
                    slot.secondHalf[axis] =
                        periodogram(signal, length - length / 2, length / 2, halfN, cancel);
                    // An empty periodogram also means that the callback cancelled in the middle of
                    // it, so the batch is given up.
                    if (full[axis].empty() || slot.firstHalf[axis].empty()
                        || slot.secondHalf[axis].empty()) {
                        failed.store(true);
                        return;
                    }
                }
                // Powers are added, not amplitudes, so X and Y moving in opposite phase do not
                // cancel out.
                std::vector<double>& spectrum = full[0];
                for (int k = 1; k < bins; ++k)
                    spectrum[std::size_t(k)] += full[1][std::size_t(k)];
                spectrum[0] = 0.0;
                project_data::SiteSpectrum& out = siteSpectra[std::size_t(site)];
                // Has to come before the move, which takes the bins away.
                out.noiseFloor = noiseFloorOf(spectrum);
                out.spectrum = std::move(spectrum);
            }
        });
        if (failed.load() || cancelled(cancel))
            return false;
        // One site at a time, in site order, so the sums do not depend on the batch size.
        for (int a = 0; a < n; ++a) {
            const SiteWork& slot = work[std::size_t(a)];
            for (int axis = 0; axis < 2; ++axis) {
                for (int k = 1; k < halfBins; ++k) {
                    firstHalfSum[std::size_t(k)] += slot.firstHalf[axis][std::size_t(k)];
                    secondHalfSum[std::size_t(k)] += slot.secondHalf[axis][std::size_t(k)];
                }
            }
            const std::vector<double>& spectrum = siteSpectra[std::size_t(s + a)].spectrum;
            for (int k = 1; k < bins; ++k)
                summed[std::size_t(k)] += spectrum[std::size_t(k)];
        }
        const int done = s + n;
        // Reports when a multiple of 16 sites has been passed and at the end. With batches of 8
        // the calls come after 16, 32 and so on.
        if (progress && (done / 16 != s / 16 || done == siteCount))
            progress(double(done) / siteCount);
    }

    const double binWidth = sampleRate / N;
    const double peak = *std::max_element(summed.begin(), summed.end());
    std::vector<project_data::FrequencyCandidate> candidates;
    bool unresolved = false;

    // A sum this small counts as no signal: there are no candidates, and the spectrum is set to
    // zero further down.
    if (peak >= 1e-12) {
        // Peak search on the unnormalised sum.
        const int firstBin = std::max(2, int(std::ceil(2.0 * N / shortest)));
        std::vector<int> peaks;
        // Starts at the frequency that fits two periods into the shortest signal: N = 512 and 300
        // samples give bin ceil(3.41) = 4. Stopping before the last bin keeps k + 1 in range.
        for (int k = firstBin; k + 1 < bins; ++k) {
            if (k % 256 == 0 && cancelled(cancel))
                return false;
            const double v = summed[std::size_t(k)];
            // Strictly above the left neighbour but only not below the right one, so a flat top
            // counts once, at its first bin. A peak also needs 2 percent of the largest bin and
            // four times its local floor, about 6 dB.
            if (v > summed[std::size_t(k - 1)] && v >= summed[std::size_t(k + 1)]
                && v >= 0.02 * peak && v >= 4.0 * localNoiseFloor(summed, k))
                peaks.push_back(k);
        }
        // A copy is sorted because the unsorted list is still needed for clipping the bands.
        std::vector<int> ranked = peaks;
        // Equal powers keep the lower bin first, so the ranking is reproducible.
        std::stable_sort(ranked.begin(), ranked.end(), [&](int a, int b) {
            return summed[std::size_t(a)] > summed[std::size_t(b)];
        });
        std::vector<int> retained;
        for (int k : ranked) {
            if (int(retained.size()) >= kMaximumCandidates)
                break;
            // A peak within two bins of a stronger retained one is dropped and reported as
            // unresolved. With bin 40 retained, 42 is dropped and 43 can stay.
            const bool near = std::any_of(retained.begin(), retained.end(),
                                          [k](int r) { return std::abs(k - r) < 3; });
            if (near)
                unresolved = true;
            else
                retained.push_back(k);
        }

        // The first frame gives no sample, hence the extra 1: frames 100 to 401 exclusive give
        // 300. Stability is judged only when all signals span the whole fragment, so that a half
        // means the same time at every site.
        const qint64 fragmentSamples =
            result->request.endFrameExclusive - result->request.startFrame - 1;
        const bool stabilityShape = shortest == longest && qint64(longest) == fragmentSamples
            && longest >= 128;
        for (int K : retained) {
            if (cancelled(cancel))
                return false;
            project_data::FrequencyCandidate candidate;
            const double power = summed[std::size_t(K)];
            candidate.frequencyHz = K * binWidth;
            candidate.relativePower = power / peak;
            candidate.contrastDb = 10.0 * std::log10(power / localNoiseFloor(summed, K));
            // Counts the sites whose own spectrum passes the same fourfold test at exactly this
            // bin; neighbouring bins are not searched.
            int support = 0;
            for (const project_data::SiteSpectrum& site : siteSpectra) {
                const double v = site.spectrum[std::size_t(K)];
                if (v >= 4.0 * localNoiseFloor(site.spectrum, K) && v > 1e-12)
                    ++support;
            }
            candidate.spatialSupport = siteSpectra.empty() ? 0.0 : double(support) / siteSpectra.size();

            // Each half must hold at least four periods, otherwise the candidate stays marked as
            // not evaluated.
            if (stabilityShape && (longest / 2) * candidate.frequencyHz / sampleRate >= 4.0) {
                candidate.stabilityEvaluated = true;
                // Found through the frequency because halfN is not always N / 2. Bin 40 of N = 512
                // becomes bin 20 with halfN = 256, but bin 10 when 257 samples give halfN = 128.
                const int expected = int(std::lround(halfN * candidate.frequencyHz / sampleRate));
                for (const std::vector<double>* half : {&firstHalfSum, &secondHalfSum}) {
                    const std::vector<double>& h = *half;
                    // Kept one bin inside both ends so that the neighbours of best can be read.
                    // The search covers one bin to either side, and ties stay with the expected
                    // bin.
                    const int u = std::min(halfBins - 2, std::max(expected, 1));
                    int best = u;
                    for (int j = std::max(u - 1, 1); j <= std::min(expected + 1, halfBins - 2); ++j) {
                        if (h[std::size_t(j)] > h[std::size_t(best)])
                            best = j;
                    }
                    const double v = h[std::size_t(best)];
                    // A half adds 0.5 when its bin stands out from the local floor and is a local
                    // maximum, so a peak present in both halves reaches 1.
                    if (v >= 4.0 * localNoiseFloor(h, best) && v >= h[std::size_t(best - 1)]
                        && v >= h[std::size_t(best + 1)])
                        candidate.stability += 0.5;
                }
            }

            // The band reaches outwards from the peak for as long as the power stays at or above
            // half of it.
            int q = K;
            while (q - 1 >= 1 && summed[std::size_t(q - 1)] >= power / 2.0)
                --q;
            int r = K;
            while (r + 1 < bins && summed[std::size_t(r + 1)] >= power / 2.0)
                ++r;
            // The edges lie half a bin outside the last included bins, but never at 0 Hz or beyond
            // the spectrum. Bins 39 to 41 at 100 Hz and N = 512 give about 7.52 to 8.11 Hz.
            candidate.lowerHz = binWidth * std::max(q - 0.5, 0.5);
            candidate.upperHz = binWidth * std::min(r + 0.5, bins - 0.5);
            // Every detected peak clips the band, also those not retained.
            for (int X : peaks) {
                if (X == K)
                    continue;
                // Peaks at bins 40 and 44 meet at 42. The edge moves only when the midpoint lies
                // inside the band, and overlapping bands count as unresolved too.
                const double midpoint = (K + X) / 2.0 * binWidth;
                if (X < K && midpoint > candidate.lowerHz) {
                    candidate.lowerHz = midpoint;
                    unresolved = true;
                } else if (X > K && midpoint < candidate.upperHz) {
                    candidate.upperHz = midpoint;
                    unresolved = true;
                }
            }
            candidates.push_back(candidate);
        }
    }

    result->candidates = std::move(candidates);
    result->unresolvedPeaks = unresolved;
    result->siteSpectra = std::move(siteSpectra);
    result->sampleCount = longest;
    result->fftSize = N;
    result->binWidthHz = binWidth;
    // Follows the shortest signal, not the padded transform: 300 samples at 100 Hz resolve 0.33 Hz
    // although the bins are 0.20 Hz apart.
    result->windowResolutionHz = sampleRate / shortest;
    // Uses the peak before the sum is scaled to a maximum of 1; the site spectra keep their
    // absolute powers.
    result->peakPowerPerSite = peak / std::max<std::size_t>(result->siteSpectra.size(), 1);
    if (peak < 1e-12) {
        std::fill(summed.begin(), summed.end(), 0.0);
    } else {
        for (double& v : summed)
            v /= peak;
    }
    result->spectrum = std::move(summed);
    return true;
}

// Clears the result first, so nothing from an earlier call survives a failure. The accepted
// segment is copied out of the full signals, which may contain gaps elsewhere.
bool computeLocalSpectrum(const project_data::SpectrumSite& site, double sampleRate,
                          project_data::SpectrumResult* result)
{
    if (!result)
        return false;
    *result = project_data::SpectrumResult();
    // The stored segment is checked against the actual signal length before iterators are formed
    // from it.
    if (!site.accepted || site.segmentStart < 0 || site.segmentLength < 64
        || site.segmentLength > 65536 || site.xSignal.size() != site.ySignal.size()
        || qint64(site.segmentStart) + site.segmentLength > qint64(site.xSignal.size()))
        return false;
    const auto from = site.xSignal.begin() + site.segmentStart;
    const auto fromY = site.ySignal.begin() + site.segmentStart;
    const std::vector<std::vector<float>> segments{
        std::vector<float>(from, from + site.segmentLength),
        std::vector<float>(fromY, fromY + site.segmentLength)};
    project_data::SiteSpectrum spectrum;
    spectrum.sampleX = site.sampleX;
    spectrum.sampleY = site.sampleY;
    spectrum.cell = site.cell;
    // computeSpectrum requires one entry per signal pair, so this has to be added before the call.
    result->siteSpectra.push_back(spectrum);
    // Runs without cancellation or progress reports; with no pool passed, computeSpectrum creates
    // one for this call.
    result->succeeded = computeSpectrum(segments, sampleRate, result, {}, nullptr, {});
    return result->succeeded;
}

} // namespace vexo::SpectrumAnalysis
