// The gyro of the pad in use: learns the sensor's resting offset while the pad
// lies still, runs the explicit three-second calibration, and turns the
// corrected rotation rate into camera motion (look delta) or the hand-held
// light's aim apart from the view.
//
// Rates are radians per second about the pad's x (pitch), y (yaw) and z
// axes. Main thread only.
#pragma once

#include <array>

namespace hv {

class GyroCalibrator {
 public:
  static constexpr float kLightYawLimit = 0.6435011f;    // atan(0.75)
  static constexpr float kLightPitchLimit = 0.5126525f;  // atan(0.5625)
  static constexpr float kDefaultTightening = 0.0698f;   // 4 degrees per second

  // One sample: rates after SDL's gyro event, `dt` seconds since the last one,
  // the gyro sensitivity (clamped by the caller).
  void Feed(const std::array<float, 3>& rate, float dt, float sensitivity);
  // The camera motion gathered since the last call (yaw, pitch), zeroed.
  std::array<float, 2> TakeLookDelta();
  // The light's aim in [-1, 1] each (x from yaw, y from pitch).
  std::array<float, 2> FlashlightAim() const;
  void CenterLight() { light_ = {}; }

  // Ignored unless every component is finite; marks the bias valid.
  void SetBias(const std::array<float, 3>& bias);
  void ClearBias();
  // Forgets the window, the motion and the rest; a running calibration goes
  // back to idle.
  void Reset();
  // Back to the state of a new calibrator with the given threshold.
  void Clear(float tighteningThreshold);

  void StartCalibration();
  // Back to idle after a finished or failed calibration; a running one goes on.
  void SetIdle() {
    if (state_ != kCalibrating) state_ = kIdle;
  }
  // 0..1 while calibrating (elapsed of 3 s), 1 once calibrated, else 0.
  float Progress() const;
  // True once per finished calibration, with its offset.
  bool TakeResult(std::array<float, 3>& out);

  void SetTighteningThreshold(float radiansPerSecond) { threshold_ = radiansPerSecond; }

  enum State { kIdle = 0, kCalibrating = 1, kCalibrated = 2, kFailed = 3 };
  int state() const { return state_; }
  const std::array<float, 3>& bias() const { return bias_; }
  bool biasValid() const { return biasValid_; }
  bool still() const { return still_; }
  float restTime() const { return rest_; }
  std::array<float, 2> lightAngles() const { return light_; }

 private:
  struct Window {
    std::array<float, 3> sum{}, min{}, max{};
    float time = 0.0f;
    bool open = false;
    void Add(const std::array<float, 3>& r, float dt);
    float Range() const;
  };
  void Calibrate(const std::array<float, 3>& r, float dt);

  std::array<float, 3> bias_{};
  std::array<float, 2> look_{};
  std::array<float, 2> light_{};
  float rest_ = 0.0f;
  bool still_ = false;
  bool biasValid_ = false;
  float threshold_ = kDefaultTightening;
  Window learn_;
  int state_ = kIdle;
  Window calibration_;
  bool resultReady_ = false;
  std::array<float, 3> result_{};
};

}  // namespace hv
