#pragma once

// The pictures of a run over a recorded project: the map over the video
// picture of a record time (over black without video), with the decibel
// scale, time, weighting and band beside it and the markers on it, as the
// PNGs, the annotated video and the export show them.

#include "app/live/overlay_frame.h"
#include "app/mapview/map_legend.h"
#include "engine/render/map_renderer.h"
#include "engine/render/render_state.h"
#include "engine/settings/engine_settings.h"
#include "tools/cli/overlay_picture.h"
#include "video/decode/sequential_frame_reader.h"

#include <cstdint>
#include <vector>

namespace sonavirex::cli {

// Without a video the map is drawn over black of this size.
inline constexpr int kBlackWidth = 640;
inline constexpr int kBlackHeight = 360;
// The video of an audio-only project runs at this rate.
inline constexpr int kAudioOnlyFrameRate = 30;

class PictureMaker {
public:
    // video null: the pictures show black. The video's picture for record
    // time t is the one of t + video_offset_s.
    PictureMaker(video::SequentialFrameReader* video, double video_offset_s);

    // Takes the renderer's latest map values and colouring.
    void takeMap(const engine::MapRenderer& renderer);
    // Forgets the map (the pictures show no map until the next one).
    void dropMap() { map_.clear(); }

    // The picture at record time t_s.
    const OverlayPicture& at(double t_s);

    // The map's α and the markers drawn into every picture.
    void setLook(int alpha, app::MapMarkers markers, const app::MapCalibration& calibration,
                 float distance_m);

    // The legend beside the map: the levels and palette of state, the
    // weighting and band of settings, the time of each picture.
    void setLegend(const engine::RenderState& state, const engine::EngineSettings& settings);

    // The picture's width: the map's and the legend's.
    int width() const { return mapWidth() + app::kMapLegendWidth; }
    int mapWidth() const { return video_ != nullptr ? video_->width() : kBlackWidth; }
    int height() const { return video_ != nullptr ? video_->height() : kBlackHeight; }

private:
    video::SequentialFrameReader* video_;
    double offset_s_;
    std::vector<uint8_t> black_;
    engine::MapValuesCopy map_;
    int alpha_ = 255;
    app::OverlayFrame frame_;
    OverlayPicture picture_;
    const engine::RenderState* state_ = nullptr;
    app::MapLegend legend_;
};

} // namespace sonavirex::cli
