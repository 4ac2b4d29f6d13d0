/*
 * Runs the real-time session with no window. It opens the peaks CSV, builds a headless session,
 * and hooks snapshots, the annotated video and the listening WAV files to it. It then pumps the
 * session until the end time, writing each map peak and each due snapshot and draining the WAV
 * rings on every turn. With --record the end time counts from when the take actually began, and
 * afterwards the recording is stopped and its project is reported. The session lives in an inner
 * scope, so it has closed before the WAV files and the CSV are closed; a failing output sets
 * kExitFailed while the later outputs are still finished.
 */
#include "tools/cli/live_command.h"

#include "app/live/overlay_frame.h"
#include "app/session/format_text.h"
#include "audio/output/listening_player.h"
#include "device/emulator/counter_pattern.h"
#include "tools/cli/annotated_video_writer.h"
#include "tools/cli/command_line.h"
#include "tools/cli/headless_session.h"
#include "tools/cli/listening_wav_writer.h"
#include "tools/cli/overlay_picture.h"
#include "tools/cli/peaks_csv_writer.h"
#include "tools/cli/snapshot_writer.h"
#include "tools/cli/stored_calibration.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace sonavirex::cli {
namespace {

// Errors go to stderr with the verb's prefix, which leaves stdout to the "wrote ..." report lines.
void fail(const std::string& reason) {
    std::fprintf(stderr, "sonavirex-cli live: %s\n", reason.c_str());
}

// The overlay of the camera's latest picture with the legend at run time
// now_s; false while no picture came.
bool composeOverlay(app::LiveSession& session, app::OverlayFrame& frame, OverlayPicture& picture,
                    app::MapLegend& legend, double now_s) {
    app::LiveEngineHost& host = session.engineHost();
    const engine::RenderState& render = host.renderState();
    // Each legend value is a separate relaxed load of the render state the engine updates.
    legend.top_db = render.shownTop_db.load(std::memory_order_relaxed);
    legend.bottom_db = render.shownBottom_db.load(std::memory_order_relaxed);
    legend.colourMode = render.colourMode.load(std::memory_order_relaxed);
    legend.time_s = now_s;
    picture.setLegend(legend);
    frame.setLevelText(host.views().arrayLevelText());
    // All three steps must succeed: capturing the camera picture and the published map, the frame
    // holding a picture, and composing it. The && stops at the first failure, and false then
    // leaves the picture as it was.
    return frame.capture(session.camera(), host.publishedMap(), host.renderState()) &&
           frame.hasPicture() && picture.compose(frame);
}

void writeSnapshot(SnapshotWriter& snapshots, const OverlayPicture& picture) {
    // A snapshot before the first camera picture is left out, as is one
    // that cannot be written: the run goes on.
    std::string error;
    // A snapshot that cannot be written is skipped without a message; only successes are reported.
    if (snapshots.write(picture, error)) {
        std::printf("wrote %s\n", snapshots.lastPath().c_str());
    }
}

// Pumps until the recording has stopped and its transition ended (bounded).
void finishRecording(HeadlessSession& run) {
    app::SessionController& controller = run.session().controller();
    // Stop is asked for once. The loop keeps pumping so the controller can finish its transition,
    // and it gives up after kCloseLimitMs either way.
    controller.stopRecording();
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(app::SessionController::kCloseLimitMs);
    while ((controller.recording() || controller.busy()) &&
           std::chrono::steady_clock::now() < deadline) {
        run.pump();
        run.waitForWake();
    }
}

} // namespace

int runLiveCommand(const LiveOptions& options) {
    std::error_code ec;
    // A folder that cannot be created is not reported here; peaks.open then fails on it.
    std::filesystem::create_directories(options.out, ec);
    std::string error;
    PeaksCsvWriter peaks;
    if (!peaks.open(options.out + "/peaks.csv", error)) {
        fail(error);
        return kExitFailed;
    }
    const app::LiveSessionOptions session_options = liveSessionOptions(options);
    int exit_code = kExitDone;
    std::string project;
    // Used when --record ends without a project; it is replaced below by the more exact reason
    // when one is known.
    std::string no_project = "the recording made no project";
    // Outlives the session: the processing thread hands it frames until the
    // session has closed.
    ListeningWavWriter wavs;
    // The window's calibration for this picture size, read before any thread runs.
    const app::MapCalibration calibration =
        storedCalibration(options.video_width, options.video_height, options.settings);
    {
        // The session is destroyed at this scope's closing brace, which comes before wavs.close
        // and peaks.close below.
        HeadlessSession run(session_options);
        app::LiveSession& session = run.session();
        // What runs, said first, so that no output of a simulated run passes for a measurement.
        std::printf("array: %s (%s, %d microphones)\ncamera: %s\n",
                    session.arrayChoice().label().c_str(),
                    session.device().arrayModelName().c_str(), session.device().channels(),
                    session.cameraChoice().label().c_str());
        // Both emulator-only options are checked against the device the session actually chose,
        // because --array auto may pick either kind. The parser refuses only an explicit serial
        // array.
        if (options.counter_pattern) {
            if (!session.device().emulated()) {
                fail("--counter-pattern needs the emulated array (--array emulated)");
                // An early return still destroys run, and the wavs destructor closes any WAV
                // files.
                return kExitFailed;
            }
            session.device().emulator().setSignal(std::make_shared<device::CounterPattern>());
        }
        if (options.loss_blocks > 0 && !session.device().emulated()) {
            fail("--emulate-loss needs the emulated array (--array emulated)");
            return kExitFailed;
        }
        for (const std::string& path : session.recorder().recovered()) {
            std::printf("recovered %s\n", path.c_str());
        }
        SnapshotWriter snapshots(options.out, options.snapshot_every_s,
                                 "Sonavirex snapshot (" + session.sourcesLabel() + ")");
        // An empty path means no video, and video.wanted() is then false.
        AnnotatedVideoWriter video(options.videoWanted() ? options.out + "/" + options.annotated
                                                         : std::string(),
                                   session_options.video_rate);
        app::OverlayFrame frame;
        OverlayPicture picture;
        app::MapLegend legend;
        legend.weighting = options.settings.weighting;
        legend.bandLow_hz = options.settings.bandLow_hz;
        legend.bandHigh_hz = options.settings.bandHigh_hz;
        if (options.listening.wanted()) {
            // The WAV files are opened before the writer is handed to the engine host as its
            // listening tap.
            if (!wavs.open(options.listening, options.settings.sampleRate_hz, error)) {
                fail(error);
                return kExitFailed;
            }
            session.engineHost().setListeningOutputs(&session.listening(), &wavs);
            session.engineHost().setListeningPlan(listeningPlan(options.listening));
            session.listening().setSpeakerOn(options.listening.play);
        }

        // With any processor other than Cpu, OpenCl selects the OpenCL kind and every other choice
        // selects CUDA.
        if (options.processor.processor != ProcessorOptions::Processor::Cpu) {
            session.engineHost().setGpuChoice(options.processor.installChoice(),
                                              options.processor.processor ==
                                                      ProcessorOptions::Processor::OpenCl
                                                  ? engine::GpuKind::OpenCl
                                                  : engine::GpuKind::Cuda);
        }
        options.render.applyTo(session.engineHost().renderState());
        session.engineHost().setPlannedHoles(options.render.plannedHoles());
        frame.setCalibration(calibration.overlay());
        picture.setMarkers(options.render.markers(options.listening.vmics), calibration,
                           options.settings.baseDistance_m);

        // Everything above configures the session before it starts.
        run.start();
        // Where the run ends: with --record, S seconds after the recording
        // started, however long the start-up took.
        double end_s = options.seconds;
        if (options.record) {
            // The recording starts once real time runs on the engine built at start-up
            // (bounded: a start-up that never reaches it ends the run as before).
            while (run.elapsed_s() < options.seconds &&
                   !(session.controller().realTimeRunning() && !session.controller().busy())) {
                run.pump();
                run.waitForWake();
            }
            session.controller().startRecording();
            // The take begins once the start transition has ended (bounded).
            const double start_limit_s =
                run.elapsed_s() + 0.001 * app::SessionController::kCloseLimitMs;
            while (run.elapsed_s() < start_limit_s &&
                   (session.controller().busy() || !session.recorder().recording())) {
                run.pump();
                run.waitForWake();
            }
            // The run ends --seconds after the take began. For example, --seconds 5 with the take
            // starting at 1.8 s ends at 6.8 s.
            end_s += run.elapsed_s();
        }
        if (options.loss_blocks > 0) {
            // Counted from where the stream is now: the recording's start
            // (or the run's), however long the start-up took.
            device::EmulatedArray& array = session.device().emulator();
            // The current block count is the base. With a count of 1000 and --emulate-loss 50:3,
            // blocks 1050, 1051 and 1052 are dropped on every stream.
            const auto now = static_cast<uint32_t>(array.counters().blocks);
            for (uint32_t i = 0; i < options.loss_blocks; ++i) {
                for (int stream = 0; stream < array.streamCount(); ++stream) {
                    array.injectPacketFault(
                        {device::PacketFaultKind::Drop, stream, now + options.loss_block + i});
                }
            }
        }
        while (run.elapsed_s() < end_s) {
            const std::optional<app::MapPeak> map = run.pump();
            const double now_s = run.elapsed_s();
            // No snapshot is asked for before the first map has been written; the && keeps takeDue
            // from being consulted until then.
            const bool snapshot_due = peaks.rows() > 0 && snapshots.takeDue(now_s);
            // The overlay is composed only when the video or a snapshot needs it. The video gets
            // null when no picture could be composed.
            if (video.wanted() || snapshot_due) {
                const bool composed = composeOverlay(session, frame, picture, legend, now_s);
                video.add(now_s, composed ? &picture : nullptr);
            }
            if (map) {
                peaks.write(*map);
            }
            if (snapshot_due) {
                writeSnapshot(snapshots, picture);
            }
            // The WAV rings are emptied on this owner thread once per turn.
            wavs.drain();
            run.waitForWake();
        }
        // The final picture is stamped no later than end_s, even when the last pump returned after
        // it.
        const bool composed =
            composeOverlay(session, frame, picture, legend, std::min(run.elapsed_s(), end_s));
        video.add(std::min(run.elapsed_s(), end_s), composed ? &picture : nullptr);
        // The closing snapshot, again only once a map exists.
        if (peaks.rows() > 0) {
            writeSnapshot(snapshots, picture);
        }

        if (options.record) {
            finishRecording(run);
            project = session.recorder().lastProjectPath();
            if (project.empty()) {
                const std::string failure = session.recorder().startFailure();
                // A start failure explains the missing project first; otherwise the reason is a
                // take shorter than 1 s.
                no_project =
                    !failure.empty()
                        ? "the recording did not start: " + failure
                        : app::formatText("the recording made no project: %.2f s recorded, a "
                                          "project needs at least 1 s",
                                          session.recorder().recordedSeconds());
            }
            std::printf("recording: %llu blocks lost on every stream, written as silence\n",
                        static_cast<unsigned long long>(session.recorder().lostPackets()));
        }
        run.printSummary();
        // Microphone 0's sound level at the end (A-weighted, Fast), as the window shows it.
        const std::string level = session.engineHost().views().arrayLevelText();
        std::printf("array level: %s\n", level.empty() ? "(none)" : level.c_str());
        if (options.listening.play) {
            const std::string tip = session.listening().tipText();
            std::printf(
                "listening: %s on '%s'%s%s\n", audio::playerStateName(session.listening().state()),
                session.listening().openedDevice().c_str(), tip.empty() ? "" : " - ", tip.c_str());
        }
        std::printf("wrote %s\n", peaks.path().c_str());
        // The video ends where the run does, whatever the last loop's time.
        if (video.finish(end_s, error)) {
            if (video.wanted()) {
                std::printf("wrote %s (%lld frames, %dx%d at %d frames/s)\n", video.path().c_str(),
                            static_cast<long long>(video.video().frames()),
                            video.video().pictureWidth(), video.video().pictureHeight(),
                            video.frameRate());
            }
        } else {
            fail(error);
            exit_code = kExitFailed;
        }
        // A run that never reached real time fails even if every output was written.
        if (!run.ranRealTime()) {
            fail("real time did not run");
            exit_code = kExitFailed;
        }
    }
    // The session has closed, so the processing thread hands no more frames and the writer can be
    // drained and closed. Each failure below sets the exit code but the next output is still
    // closed.
    if (!wavs.close(error)) {
        fail(error);
        exit_code = kExitFailed;
    }
    if (!peaks.close(error)) {
        fail(error);
        exit_code = kExitFailed;
    }
    // The project line is printed last, as the --record help promises.
    if (options.record) {
        if (project.empty()) {
            fail(no_project);
            exit_code = kExitFailed;
        } else {
            std::printf("project: %s\n", project.c_str());
        }
    }
    return exit_code;
}

} // namespace sonavirex::cli
