#pragma once

// Every value record of a spectral analysis, for users that handle several of them.
#include "frequency_candidate.h"
#include "relative_phase_sample.h"
#include "site_band_power.h"
#include "site_spectrum.h"
#include "spectrum_analysis_request.h"
#include "spectrum_result.h"
#include "spectrum_site.h"
