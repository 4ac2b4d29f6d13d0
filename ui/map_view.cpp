/*
 * Recomposes the map surface from the live camera, the published map and the render state.
 */
#include "ui/map_view.h"

#include "ui/owned_helpers.h"

namespace sonavirex::ui {

TMapView::TMapView(const app::LiveCamera& camera, const engine::PublishedMap& map,
                   const engine::RenderState& render, QWidget* parent)
    : TMapSurface(parent), camera_(camera), map_(map), render_(render) {
    setObjectName("MapView");
}

TMapView::~TMapView() {
    deleteHelperChildren(*this);
}

void TMapView::refresh() {
    // When capture returns false, nothing is recomposed and the previous image stays.
    if (!frame_.capture(camera_, map_, render_)) {
        return;
    }
    // The level text must reach the frame before compose draws it.
    frame_.setLevelText(level_text_);
    compose();
}

} // namespace sonavirex::ui
