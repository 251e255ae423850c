// Fixed texts of the result codes.
#include "velmo_resampler.h"

extern "C" const char *velmo_resampler_strerror(int err) {
    switch (err) {
    case RESAMPLER_ERR_SUCCESS:
        return "Success.";
    case RESAMPLER_ERR_ALLOC_FAILED:
        return "Memory allocation failed.";
    case RESAMPLER_ERR_BAD_STATE:
        return "Bad resampler state.";
    case RESAMPLER_ERR_INVALID_ARG:
        return "Invalid argument.";
    case RESAMPLER_ERR_PTR_OVERLAP:
        return "Input and output buffers overlap.";
    default:
        // RESAMPLER_ERR_OVERFLOW has no text of its own.
        return "Unknown error. Bad error code or strange version mismatch.";
    }
}
