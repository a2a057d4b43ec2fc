#pragma once

// Every value record of a processing run, for users that handle several of them.
#include "media/processing_callbacks.h"
#include "processing_parameters.h"
#include "processing_progress.h"
#include "processing_request.h"
#include "processing_result.h"
#include "processing_state.h"
#include "processing_statistics.h"
#include "recording_metadata.h"
