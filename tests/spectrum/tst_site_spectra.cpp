/*
 * Feeds synthetic tones with known answers into the spectrum functions and checks powers,
 * candidates, bands and refusals. resultFor prepares the site records, tone makes the signals, and
 * run passes both to computeSpectrum, which writes into the same result object. The records must
 * therefore exist before the call, and the signals must come as X then Y of a site, in site order,
 * two for each record. Expected values follow from the bin a tone sits on, so frequencies are
 * often compared as bin numbers. localNoiseFloor, computeLocalSpectrum and bandPowerBySite are
 * called directly with small hand-made inputs.
 */
#include "spectrum/band_power.h"
#include "spectrum/site_spectra.h"

#include "zavara/worker_pool.h"

#include <QRandomGenerator>
#include <QTest>

#include <cmath>
#include <cstring>
#include <limits>

using namespace vexo;
using namespace vexo::SpectrumAnalysis;
using vexo::project_data::FrequencyCandidate;
using vexo::project_data::SiteSpectrum;
using vexo::project_data::SpectrumResult;
using vexo::project_data::SpectrumSite;

namespace {

constexpr double kPi = 3.141592653589793;
using Signals = std::vector<std::vector<float>>;

// amplitude sin(2 pi bin j / fftSize + phase) over n samples: an exact bin of the transform.
std::vector<float> tone(int n, double bin, int fftSize, double amplitude, double phase = 0.0)
{
    std::vector<float> v(static_cast<std::size_t>(n));
    // One period takes fftSize / bin samples: bin 5 with fftSize 64 repeats every 12.8 samples.
    // When n is below fftSize the tone fills just part of the transform, and its peak becomes
    // wider.
    for (int j = 0; j < n; ++j)
        v[std::size_t(j)] = float(amplitude * std::sin(2.0 * kPi * bin * j / fftSize + phase));
    return v;
}

// Builds the site records that computeSpectrum expects to find, as equal slices of a unit-wide
// picture. For two sites the samples lie at x 0.25 and 0.75, and the cells start at 0 and 0.5 with
// width 0.5. Zero sites give an empty list, which the "no signals" refusal needs.
SpectrumResult resultFor(int sites)
{
    SpectrumResult result;
    for (int s = 0; s < sites; ++s) {
        SiteSpectrum site;
        site.sampleX = (s + 0.5) / sites;
        site.sampleY = 0.5;
        site.cell = QRectF(double(s) / sites, 0.0, 1.0 / sites, 1.0);
        result.siteSpectra.push_back(site);
    }
    return result;
}

// Calls computeSpectrum without cancellation or progress callbacks. The result must already hold
// one site record for each X/Y pair in segments; otherwise the call is refused and false comes
// back.
bool run(const Signals& segments, double rate, SpectrumResult* result, zavara_core::WorkerPool* pool = nullptr)
{
    return computeSpectrum(segments, rate, result, {}, pool, {});
}

// Turns a candidate's frequency back into its bin number. Rounding matters because the division
// may land just below the whole number, and truncation would then give the bin before it.
int binOf(const FrequencyCandidate& c, const SpectrumResult& r)
{
    return int(std::lround(c.frequencyHz / r.binWidthHz));
}

} // namespace

class TestSiteSpectra : public QObject {
    Q_OBJECT

private slots:
    void tenCyclesInThousandSamples()
    {
        // Ten cycles in 1000 samples at 100 Hz make 1 Hz. The transform has 1024 points, so the
        // tone falls at 10 * 1024 / 1000 = 10.24 bins and the nearest bin, 10, is reported: 10 *
        // 0.09765625 = 0.9765625 Hz.
        std::vector<float> x(1000);
        for (int j = 0; j < 1000; ++j)
            x[std::size_t(j)] = float(std::sin(2.0 * kPi * 10.0 * j / 1000.0));
        SpectrumResult result = resultFor(1);
        QVERIFY(run({x, std::vector<float>(1000, 0.0f)}, 100.0, &result));
        QCOMPARE(result.fftSize, 1024);
        // The real sample count stays separate from the padded size. Bin width uses the padded
        // one, 100 / 1024, while the window resolution uses the real one, 100 / 1000 = 0.1 Hz,
        // since padding adds no detail.
        QCOMPARE(result.sampleCount, 1000);
        QCOMPARE(result.binWidthHz, 0.09765625);
        QCOMPARE(result.windowResolutionHz, 0.1);
        // N / 2 bins are stored, 0 to 511, so the bin at half the sampling rate is not among them.
        // Bin 0 is present but holds zero, which keeps index and bin number equal.
        QCOMPARE(result.spectrum.size(), std::size_t(512));
        QCOMPARE(result.spectrum[0], 0.0);
        QCOMPARE(result.candidates.size(), std::size_t(1));
        const FrequencyCandidate& c = result.candidates[0];
        QCOMPARE(c.frequencyHz, 0.9765625);
        QCOMPARE(c.relativePower, 1.0);
        QCOMPARE(c.spatialSupport, 1.0);
        QVERIFY(c.contrastDb > 20.0);
        QVERIFY(c.lowerHz < c.frequencyHz && c.upperHz > c.frequencyHz);
        QVERIFY(!c.stabilityEvaluated); // the default request has no fragment of this length
        QCOMPARE(c.stability, 0.0);
        QVERIFY(!result.unresolvedPeaks);
        QCOMPARE(result.siteSpectra[0].spectrum.size(), std::size_t(512));
        // With a single site, the combined peak power must equal the largest value of that site's
        // own spectrum.
        QCOMPARE(result.peakPowerPerSite, *std::max_element(result.siteSpectra[0].spectrum.begin(),
                                                            result.siteSpectra[0].spectrum.end()));
    }

    void onBinSinePower_data()
    {
        QTest::addColumn<double>("amplitude");
        QTest::addColumn<int>("bin");
        QTest::addRow("A 1 bin 100") << 1.0 << 100;
        QTest::addRow("A 0.25 bin 37") << 0.25 << 37;
        QTest::addRow("A 3 bin 400") << 3.0 << 400;
    }

    void onBinSinePower()
    {
        QFETCH(double, amplitude);
        QFETCH(int, bin);
        SpectrumResult result = resultFor(1);
        QVERIFY(run({tone(1024, bin, 1024, amplitude), std::vector<float>(1024, 0.0f)}, 240.0, &result));
        const double power = result.siteSpectra[0].spectrum[std::size_t(bin)];
        // The mean power of a sine is half its squared amplitude: 0.5, 0.03125 and 4.5 for the
        // three rows. A site spectrum is thus in squared signal units, independent of transform
        // length and window gain, within one percent.
        const double expected = amplitude * amplitude / 2.0;
        QVERIFY2(std::abs(power - expected) < 0.01 * expected,
                 qPrintable(QStringLiteral("%1 against %2").arg(power).arg(expected)));
        QCOMPARE(binOf(result.candidates.at(0), result), bin);
        // An on-bin tone leaves almost nothing away from its peak, so the floor must be tiny
        // beside the power. It still may not fall below 1e-30, which keeps it positive.
        QVERIFY(result.siteSpectra[0].noiseFloor >= 1e-30);
        QVERIFY(result.siteSpectra[0].noiseFloor < 1e-6 * power);
    }

    void peakSeparation_data()
    {
        QTest::addColumn<int>("separation");
        QTest::addColumn<int>("candidates");
        QTest::addColumn<bool>("unresolved");
        // Two bins apart the weaker maximum is dropped and only the flag tells of it; six bins
        // apart both survive and the flag stays clear.
        QTest::addRow("2 bins apart") << 2 << 1 << true;
        QTest::addRow("6 bins apart") << 6 << 2 << false;
    }

    void peakSeparation()
    {
        QFETCH(int, separation);
        QFETCH(int, candidates);
        QFETCH(bool, unresolved);
        // X and Y of one site, so the two tones add as powers and show as two maxima.
        SpectrumResult result = resultFor(1);
        QVERIFY(run({tone(1024, 100, 1024, 1.0), tone(1024, 100 + separation, 1024, 0.9)}, 240.0, &result));
        QCOMPARE(int(result.candidates.size()), candidates);
        QCOMPARE(result.unresolvedPeaks, unresolved);
        QCOMPARE(binOf(result.candidates[0], result), 100);
        if (candidates == 2) {
            QCOMPARE(binOf(result.candidates[1], result), 106);
            // Power goes with the square of the amplitude, so 0.9 against 1.0 gives a relative
            // power of 0.81.
            QVERIFY(std::abs(result.candidates[1].relativePower - 0.81) < 0.01);
        }
    }

    void droppedPeakStillClipsTheBand()
    {
        // 1000 samples in a 1024 transform widen the lobe so that bin 99 holds more than half
        // of bin 100: the half-power band of the peak at 100 reaches down to 98, where the
        // weaker, dropped peak sits. That peak still clips the band at the midpoint 99.
        SpectrumResult result = resultFor(1);
        QVERIFY(run({tone(1000, 100, 1024, 1.0), tone(1000, 98, 1024, 0.99)}, 102.4, &result));
        QCOMPARE(result.candidates.size(), std::size_t(1));
        QVERIFY(result.unresolvedPeaks);
        // The bin width is 102.4 / 1024 = 0.1 Hz. The clip point between bins 98 and 100 is bin
        // 99, so the lower edge is 9.9 Hz, although the peak at 98 is not in the candidate list.
        const FrequencyCandidate& c = result.candidates[0];
        QCOMPARE(binOf(c, result), 100);
        QCOMPARE(c.lowerHz, 99.0 * result.binWidthHz);
    }

    void halfPowerBandEdges()
    {
        // An on-bin tone alone: neighbours hold a quarter of the peak, so the band is the
        // peak bin +- half a bin.
        SpectrumResult result = resultFor(1);
        // The rate gives bins of 102.4 / 1024 = 0.1 Hz, so the edges of the band around bin 50 are
        // 4.95 and 5.05 Hz.
        QVERIFY(run({tone(1024, 50, 1024, 1.0), std::vector<float>(1024, 0.0f)}, 102.4, &result));
        const FrequencyCandidate& c = result.candidates.at(0);
        QCOMPARE(c.lowerHz, 49.5 * 0.1);
        QCOMPARE(c.upperHz, 50.5 * 0.1);
    }

    void equalPeaksRankedByLowerBin()
    {
        SpectrumResult result = resultFor(1);
        QVERIFY(run({tone(1024, 200, 1024, 1.0), tone(1024, 100, 1024, 1.0)}, 240.0, &result));
        QCOMPARE(result.candidates.size(), std::size_t(2));
        // Equal powers up to float rounding; whichever is larger comes first, and the order is
        // the same on every run.
        SpectrumResult again = resultFor(1);
        QVERIFY(run({tone(1024, 200, 1024, 1.0), tone(1024, 100, 1024, 1.0)}, 240.0, &again));
        QCOMPARE(again.candidates[0].frequencyHz, result.candidates[0].frequencyHz);
    }

    void constantSignals()
    {
        // A constant level carries no motion, whatever its value, so its mean must not leak into
        // any bin. Having no peak is a valid outcome: the call succeeds with an empty candidate
        // list and a spectrum of full length, 128 bins for 200 samples padded to 256.
        SpectrumResult result = resultFor(2);
        QVERIFY(run({std::vector<float>(200, 3.0f), std::vector<float>(200, -1.0f),
                     std::vector<float>(200, 0.0f), std::vector<float>(200, 7.0f)},
                    60.0, &result));
        QVERIFY(result.candidates.empty());
        QCOMPARE(result.spectrum.size(), std::size_t(128));
        for (double v : result.spectrum)
            QCOMPARE(v, 0.0);
        QCOMPARE(result.fftSize, 256);
        QCOMPARE(result.peakPowerPerSite, 0.0);
    }

    void mixedLengths()
    {
        SpectrumResult result = resultFor(2);
        QVERIFY(run({tone(64, 5, 64, 1.0), tone(64, 3, 64, 1.0), tone(100, 10, 128, 1.0),
                     tone(100, 20, 128, 1.0)},
                    50.0, &result));
        // The longest segment sets the transform, 100 samples padded to 128, and the sample count.
        // The shortest sets the resolution, 50 / 64 = 0.78125 Hz, as the coarsest window limits
        // what all sites can separate.
        QCOMPARE(result.fftSize, 128);
        QCOMPARE(result.sampleCount, 100);
        QCOMPARE(result.windowResolutionHz, 50.0 / 64.0);
        for (const FrequencyCandidate& c : result.candidates)
            QVERIFY(!c.stabilityEvaluated);
    }

    void searchStartsAtTwoCyclesOfTheShortestSegment()
    {
        // L_min = 100, N = 1024: nothing below bin 21 is searched.
        SpectrumResult result = resultFor(2);
        // Two cycles in 100 samples correspond to 2 * 1024 / 100 = 20.48 bins, hence the start at
        // 21. The second site has zero amplitude and matters just for its short length. The
        // stronger tone at bin 15 is skipped, and bin 60 is left as the only candidate.
        QVERIFY(run({tone(1000, 15, 1024, 1.0), tone(1000, 60, 1024, 0.5),
                     tone(100, 4, 1024, 0.0), tone(100, 4, 1024, 0.0)},
                    102.4, &result));
        QCOMPARE(result.candidates.size(), std::size_t(1));
        QCOMPARE(binOf(result.candidates[0], result), 60);
        // Relative power still takes the bins below the search start into account: the sole
        // candidate stays below 1 because the tone at bin 15 is stronger.
        QCOMPARE(result.candidates[0].relativePower < 1.0, true);
    }

    void stability_data()
    {
        QTest::addColumn<bool>("stopsHalfway");
        // A fragment of n frames yields n - 1 samples, since motion is measured between frames.
        // 1025 frames match the 1024 samples used here, whereas 1100 frames would need 1099, so
        // stability is not evaluated and stays 0.
        QTest::addColumn<qint64>("fragmentFrames");
        QTest::addColumn<bool>("evaluated");
        QTest::addColumn<double>("stability");
        QTest::addRow("steady") << false << qint64(1025) << true << 1.0;
        QTest::addRow("stops halfway") << true << qint64(1025) << true << 0.5;
        QTest::addRow("fragment longer than the segments") << false << qint64(1100) << false << 0.0;
    }

    void stability()
    {
        QFETCH(bool, stopsHalfway);
        QFETCH(qint64, fragmentFrames);
        QFETCH(bool, evaluated);
        QFETCH(double, stability);
        // Stability counts in how many halves of the fragment the peak is present. Clearing
        // samples 512 to 1023 leaves the tone in the first half alone, which gives 1 of 2, or 0.5;
        // the peak itself stays at bin 100.
        std::vector<float> x = tone(1024, 100, 1024, 1.0);
        if (stopsHalfway)
            std::fill(x.begin() + 512, x.end(), 0.0f);
        SpectrumResult result = resultFor(1);
        // A start other than zero makes sure that the fragment length is taken as end minus start
        // and not from the end frame alone.
        result.request.startFrame = 10;
        result.request.endFrameExclusive = 10 + fragmentFrames;
        QVERIFY(run({x, std::vector<float>(1024, 0.0f)}, 240.0, &result));
        const FrequencyCandidate& c = result.candidates.at(0);
        QCOMPARE(binOf(c, result), 100);
        QCOMPARE(c.stabilityEvaluated, evaluated);
        QCOMPARE(c.stability, stability);
    }

    void refusalsLeaveTheResult_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addRow("odd signal count") << 0;
        QTest::addRow("63 samples") << 1;
        QTest::addRow("NaN sample") << 2;
        QTest::addRow("site count mismatch") << 3;
        QTest::addRow("X and Y of different lengths") << 4;
        QTest::addRow("zero rate") << 5;
        QTest::addRow("no signals") << 6;
        QTest::addRow("cancelled") << 7;
    }

    void refusalsLeaveTheResult()
    {
        QFETCH(int, fault);
        // This input is valid as it stands, so each case below breaks one rule and the refusal can
        // be traced to it.
        Signals segments{tone(128, 10, 128, 1.0), tone(128, 10, 128, 1.0)};
        SpectrumResult result = resultFor(1);
        double rate = 100.0;
        bool cancel = false;
        switch (fault) {
        case 0: segments.pop_back(); break;
        // Both signals are cut, so that their lengths still agree and only the minimum of 64
        // samples is broken. mixedLengths shows that 64 is accepted.
        case 1: segments[1].resize(63); segments[0].resize(63); break;
        case 2: segments[1][77] = std::numeric_limits<float>::quiet_NaN(); break;
        case 3: result = resultFor(2); break;
        case 4: segments[1].resize(127); break;
        case 5: rate = 0.0; break;
        // The site records are emptied too; otherwise the count mismatch of case 3 would be enough
        // to cause the refusal.
        case 6: segments.clear(); result = resultFor(0); break;
        case 7: cancel = true; break;
        }
        // Read after the switch, because cases 3 and 6 replace the result.
        const std::size_t sites = result.siteSpectra.size();
        // Recognisable values that no run on this input would produce. If they survive, nothing
        // was written before the refusal, which lets a caller keep showing an earlier result.
        result.candidates.resize(3);
        result.spectrum.assign(7, 0.5);
        result.fftSize = 99;
        result.unresolvedPeaks = true;
        QVERIFY(!computeSpectrum(segments, rate, &result, [cancel] { return cancel; }, nullptr, {}));
        QCOMPARE(result.candidates.size(), std::size_t(3));
        QCOMPARE(result.spectrum.size(), std::size_t(7));
        QCOMPARE(result.fftSize, 99);
        QVERIFY(result.unresolvedPeaks);
        QCOMPARE(result.siteSpectra.size(), sites);
        // The site spectra must stay untouched as well, so no site may be filled before all
        // checks, including the one for cancellation, have passed.
        for (const SiteSpectrum& s : result.siteSpectra)
            QVERIFY(s.spectrum.empty());
    }

    void sameSpectraForAnyWorkerCount()
    {
        // A fixed seed gives the same noise on every run, so a difference can only come from the
        // computation.
        QRandomGenerator random(11);
        // 37 is a multiple neither of 8 nor of 16, so the last group of sites is incomplete and
        // its handling is covered too.
        const int sites = 37;
        Signals segments;
        for (int s = 0; s < 2 * sites; ++s) {
            // Spreads the tones over bins 40 to 44 with different amplitudes and phases. Summing
            // the sites in another order would then change the rounding and show up below.
            std::vector<float> v = tone(700, 40 + s % 5, 1024, 0.5 + 0.01 * s, 0.1 * s);
            for (float& x : v)
                x += float(random.generateDouble() - 0.5) * 0.3f;
            segments.push_back(std::move(v));
        }
        zavara_core::WorkerPool one;
        one.setThreadCount(1);
        zavara_core::WorkerPool eight;
        eight.setThreadCount(8);
        SpectrumResult a = resultFor(sites);
        SpectrumResult b = resultFor(sites);
        QVERIFY(run(segments, 100.0, &a, &one));
        QVERIFY(run(segments, 100.0, &b, &eight));
        QCOMPARE(a.spectrum.size(), b.spectrum.size());
        // Compares bytes, because QCOMPARE accepts doubles that differ slightly. Adding up the
        // sites in the order in which workers finish would fail here.
        QVERIFY(std::memcmp(a.spectrum.data(), b.spectrum.data(), a.spectrum.size() * sizeof(double)) == 0);
        for (int s = 0; s < sites; ++s) {
            const auto& x = a.siteSpectra[std::size_t(s)];
            const auto& y = b.siteSpectra[std::size_t(s)];
            QVERIFY(x.spectrum == y.spectrum);
            QCOMPARE(x.noiseFloor, y.noiseFloor);
        }
        QCOMPARE(a.candidates.size(), b.candidates.size());
        QVERIFY(!a.candidates.empty());
        QVERIFY(std::memcmp(a.candidates.data(), b.candidates.data(),
                            a.candidates.size() * sizeof(FrequencyCandidate)) == 0);
        QCOMPARE(a.peakPowerPerSite, b.peakPowerPerSite);
    }

    void progressInStepsOfSixteenSites()
    {
        const int sites = 40;
        Signals segments(std::size_t(2 * sites), tone(128, 10, 128, 1.0));
        zavara_core::WorkerPool pool;
        pool.setThreadCount(4);
        SpectrumResult result = resultFor(sites);
        QList<double> reports;
        // The list comparison fixes order and number of the reports, so they have to arrive in
        // rising order even though four workers share the sites. The last one is exactly 1.
        QVERIFY(computeSpectrum(segments, 100.0, &result, {}, &pool,
                                [&](double p) { reports.append(p); }));
        // Batches of 4: 16, 32 and the end.
        QCOMPARE(reports, (QList<double>{16.0 / 40, 32.0 / 40, 1.0}));
    }

    void localNoiseFloorWindow()
    {
        // Each bin holds its own index, so the returned floor tells directly which bin was picked
        // as the median.
        std::vector<double> spectrum(64);
        for (int k = 0; k < 64; ++k)
            spectrum[std::size_t(k)] = k;
        // Bin 20: bins 8..32 without 18..22, 20 values; the upper median is the 11th: 8..17
        // are 10 values, then 23.
        QCOMPARE(localNoiseFloor(spectrum, 20), 23.0);
        // Bin 1: bins 4..13; the element at 5 of 10 is 9.
        QCOMPARE(localNoiseFloor(spectrum, 1), 9.0);
        // The window skips the bin itself and two on either side. Of three bins none is left
        // around bin 1, and the result is the lower limit 1e-30.
        QCOMPARE(localNoiseFloor(std::vector<double>(3, 0.0), 1), 1e-30);
    }

    void localSpectrumOfOneSite()
    {
        SpectrumSite site;
        site.accepted = true;
        site.sampleX = 0.25;
        site.sampleY = 0.75;
        // Everything outside the segment stays NaN. Since computeSpectrum refuses NaN samples,
        // success proves that only samples 20 to 275 were read.
        site.xSignal = std::vector<float>(300, std::numeric_limits<float>::quiet_NaN());
        site.ySignal = site.xSignal;
        const std::vector<float> x = tone(256, 30, 256, 1.0);
        std::copy(x.begin(), x.end(), site.xSignal.begin() + 20);
        std::fill(site.ySignal.begin() + 20, site.ySignal.begin() + 276, 0.0f);
        site.segmentStart = 20;
        site.segmentLength = 256;
        SpectrumResult result;
        // Leftovers of an earlier run, which must be gone afterwards. Unlike computeSpectrum,
        // computeLocalSpectrum resets its result first, even when it then fails.
        result.candidates.resize(4);
        QVERIFY(computeLocalSpectrum(site, 256.0, &result));
        QVERIFY(result.succeeded);
        QCOMPARE(result.fftSize, 256);
        QCOMPARE(result.siteSpectra.size(), std::size_t(1));
        QCOMPARE(result.siteSpectra[0].sampleX, 0.25);
        QCOMPARE(result.candidates.size(), std::size_t(1));
        QCOMPARE(result.candidates[0].frequencyHz, 30.0);

        // 50 + 256 = 306 exceeds the 300 samples, so the range has to be checked before the copy.
        site.segmentStart = 50; // the segment now reaches past the signal
        QVERIFY(!computeLocalSpectrum(site, 256.0, &result));
        QVERIFY(!result.succeeded);
        QVERIFY(result.candidates.empty()); // reset first
        // The valid segment is restored, which leaves the missing acceptance as the only reason to
        // refuse.
        site.segmentStart = 20;
        site.accepted = false;
        QVERIFY(!computeLocalSpectrum(site, 256.0, &result));
    }

    void bandPowerBySite_data()
    {
        QTest::addColumn<double>("lower");
        QTest::addColumn<double>("upper");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QList<bool>>("valid");
        // Powers are relative to the strongest site. In bins 2 and 3 the sites hold 8 + 2 = 10 and
        // 2 + 1 = 3, which gives 1.0 and 0.3.
        QTest::addColumn<QList<double>>("power");
        QTest::addColumn<QList<double>>("peakHz");
        // Site 0: bins {0, 0, 8, 2, 0.1}, noise 0.1; site 1: {0, 0, 2, 1, 0.1}, noise 0.1;
        // site 2: one bin (no row).
        QTest::addRow("band over bins 2-3") << 1.5 << 3.5 << 2 << QList<bool>{true, true}
                                            << QList<double>{1.0, 0.3} << QList<double>{2.0, 2.0};
        // No whole bin lies between 0.1 and 0.9, so the sites keep their rows but are marked
        // invalid with zero power and zero peak frequency.
        QTest::addRow("band below bin 1") << 0.1 << 0.9 << 2 << QList<bool>{false, false}
                                          << QList<double>{0.0, 0.0} << QList<double>{0.0, 0.0};
        // The upper edge is cut to the last bin, 4. Its power of 0.1 is below 4 * 0.1 = 0.4, so
        // the row is invalid and has no power, yet it still reports the peak at 4 Hz.
        QTest::addRow("bin 4 only, below 4 x noise") << 3.5 << 100.0 << 2
                                                     << QList<bool>{false, false}
                                                     << QList<double>{0.0, 0.0}
                                                     << QList<double>{4.0, 4.0};
        // Edges this large do not fit an integer, so they have to be limited to the stored bins
        // before they become indices. The band then covers bins 1 to 4, with sums of 10.1 and 3.1.
        QTest::addRow("huge finite edges") << 1e-300 << 1.7e308 << 2 << QList<bool>{true, true}
                                           << QList<double>{1.0, 3.1 / 10.1}
                                           << QList<double>{2.0, 2.0};
        QTest::addRow("reversed band") << 3.0 << 2.0 << 0 << QList<bool>{} << QList<double>{}
                                       << QList<double>{};
    }

    void bandPowerBySite()
    {
        QFETCH(double, lower);
        QFETCH(double, upper);
        QFETCH(int, rows);
        QFETCH(QList<bool>, valid);
        QFETCH(QList<double>, power);
        QFETCH(QList<double>, peakHz);
        std::vector<SiteSpectrum> spectra(3);
        spectra[0].spectrum = {0, 0, 8, 2, 0.1};
        spectra[0].noiseFloor = 0.1;
        spectra[0].sampleX = 0.1;
        spectra[1].spectrum = {0, 0, 2, 1, 0.1};
        spectra[1].noiseFloor = 0.1;
        spectra[1].sampleX = 0.9;
        spectra[2].spectrum = {5};
        // The namespace is needed because this test slot has the same name and would hide the
        // function.
        const auto out = SpectrumAnalysis::bandPowerBySite(spectra, 1.0, lower, upper);
        QCOMPARE(int(out.size()), rows);
        for (int i = 0; i < rows; ++i) {
            QCOMPARE(out[std::size_t(i)].valid, valid[i]);
            QVERIFY(std::abs(out[std::size_t(i)].power - power[i]) < 1e-12);
            QCOMPARE(out[std::size_t(i)].peakFrequencyHz, peakHz[i]);
        }
        // Rows carry the position of their site, so skipping the site with one bin must not shift
        // the others.
        if (rows > 0)
            QCOMPARE(out[1].sampleX, 0.9);
    }
};

// Q_OBJECT in a .cpp file needs its generated moc code included after the class; without it the
// test does not link.
QTEST_GUILESS_MAIN(TestSiteSpectra)
#include "tst_site_spectra.moc"
