#pragma once

namespace vexo::project_data {

// One ranked peak of the summed spectrum with its band. Plain scalars, copied bit for bit.
struct FrequencyCandidate {
    double frequencyHz = 0.0;
    double relativePower = 0.0;  // peak bin / largest bin of the summed spectrum
    double contrastDb = 0.0;     // 10 log10(peak bin / local noise floor)
    double spatialSupport = 0.0; // share of site spectra that show the peak on their own
    bool stabilityEvaluated = false;
    double stability = 0.0;      // 0, 0.5 or 1; 0 when not evaluated
    double lowerHz = 0.0;
    double upperHz = 0.0;
};

} // namespace vexo::project_data
