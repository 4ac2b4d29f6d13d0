/*
 * Produces the picture for a record time. at builds an overlay frame from a video picture or a
 * black buffer, the latest copied map values and the α, then hands it with a fresh legend to
 * OverlayPicture. takeMap, setLook and setLegend only store what later at calls use.
 */
#include "tools/cli/picture_maker.h"

namespace sonavirex::cli {

PictureMaker::PictureMaker(video::SequentialFrameReader* video, double video_offset_s)
    : video_(video), offset_s_(video_offset_s),
      black_(size_t(kBlackWidth) * size_t(kBlackHeight) * 3, 0) {}

void PictureMaker::takeMap(const engine::MapRenderer& renderer) {
    map_.takeLatest(renderer.published());
}

const OverlayPicture& PictureMaker::at(double t_s) {
    const uint8_t* bgr = black_.data();
    int width = kBlackWidth;
    int height = kBlackHeight;
    // Falls back to black when there is no reader or no picture at the shifted time; e.g. with a
    // 0.5 s offset, record time 2 s asks for 2.5 s.
    if (video_ != nullptr && video_->pictureAt(t_s + offset_s_)) {
        bgr = video_->bgr();
        width = video_->width();
        height = video_->height();
    }
    frame_.assign(bgr, width, height, map_.values(), alpha_);
    // Before setLegend is called, the scale reads 0 dB at both ends and colour mode is off.
    legend_.top_db = state_ != nullptr ? state_->shownTop_db.load() : 0.0f;
    legend_.bottom_db = state_ != nullptr ? state_->shownBottom_db.load() : 0.0f;
    legend_.colourMode = state_ != nullptr && state_->colourMode.load();
    legend_.time_s = t_s;
    picture_.setLegend(legend_);
    picture_.compose(frame_);
    return picture_;
}

void PictureMaker::setLook(int alpha, app::MapMarkers markers,
                           const app::MapCalibration& calibration, float distance_m) {
    alpha_ = alpha;
    frame_.setCalibration(calibration.overlay());
    picture_.setMarkers(std::move(markers), calibration, distance_m);
}

void PictureMaker::setLegend(const engine::RenderState& state,
                             const engine::EngineSettings& settings) {
    state_ = &state;
    legend_.weighting = settings.weighting;
    legend_.bandLow_hz = settings.bandLow_hz;
    legend_.bandHigh_hz = settings.bandHigh_hz;
}

} // namespace sonavirex::cli
