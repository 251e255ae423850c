// Stand-in for the stream layer's drift setter and controller while they
// are being written: the same calls, a coarse implementation (the ratio in
// whole steps of the capture rate, dithered; a plain PI loop).  Replaced by
// velmo::Stream::adjust_ppm and velmo::DriftController.
#ifndef VELMO_LOOP_DRIFT_SEAM_H
#define VELMO_LOOP_DRIFT_SEAM_H

#include <cmath>
#include <cstdint>

#include "velmodsp.hpp"

namespace velmo_loop {

class DriftSetter {
  public:
    DriftSetter(unsigned in_rate, unsigned out_rate) : in_(in_rate), out_(out_rate) {}
    velmo::Code adjust_ppm(velmo::Stream &stream, double ppm) {
        const double exact = in_ * (1.0 + ppm * 1e-6);
        const double target = exact + carry_;
        const double whole = std::floor(target + 0.5);
        carry_ = target - whole;
        const velmo::Code code =
            stream.set_ratio(velmo::Ratio(static_cast<vlm_uint32_t>(whole), out_));
        return code == velmo::Code::overflow ? velmo::Code::success : code;
    }

  private:
    unsigned in_, out_;
    double carry_ = 0.0;
};

class DriftLoop {
  public:
    DriftLoop(double target, double rate) : target_(target), rate_(rate) {}
    double update(double fill) {
        const double error = fill - target_;
        integral_ += error * 0.02 * 48000.0 / rate_;
        const double ppm = 0.3 * error + integral_ * 0.002;
        return ppm > 2000 ? 2000 : ppm < -2000 ? -2000 : ppm;
    }

  private:
    double target_, rate_;
    double integral_ = 0.0;
};

} // namespace velmo_loop

#endif // VELMO_LOOP_DRIFT_SEAM_H
