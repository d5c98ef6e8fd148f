#include "evaluation/handlers.h"

#include "evaluation/propagation.h"
#include "host/host.h"
#include "host/ref.h"
#include "host/shape.h"
#include "common/settings.h"
#include "common/report.h"

namespace tendrel {

namespace {

// The update bracket and the single redraw of "Optimize calculation".
class batch {
public:
    explicit batch(host& h) : h_(h) {}

    void begin() {
        if (!optimize_calculation) return;
        h_.begin_update();
        open_ = true;
    }
    void finish() {
        if (!optimize_calculation) return;
        h_.end_update();
        open_ = false;
        h_.redraw();
    }
    // After a failure the bracket is closed as well before the redraw, so
    // that the host is not left inside an update that nobody ends (also when
    // the failure was end_update's own).
    void abandon() noexcept {
        if (!optimize_calculation) return;
        if (open_) {
            open_ = false;
            try { h_.end_update(); } catch (...) {}
        }
        try { h_.redraw(); } catch (...) {}
    }

private:
    host& h_;
    bool open_ = false;
};

} // namespace

void current_joint_value_changed(host& h, int count, part* const* parts) {
    batch b(h);
    try {
        b.begin();
        for (int i = 0; i < count; ++i)
            if (parts && parts[i]) propagate_to_children(*parts[i], h, false);
        b.finish();
    } catch (...) {
        report_failure(h, "Error occurred in current_joint_value_changed() of Tendrel !");
        b.abandon();
    }
}

void sequence_changed(float position, host& h, int count, part* const* parts) {
    batch b(h);
    try {
        b.begin();
        // Ordered comparison: the same time, or a NaN, leaves the scene where it is.
        const float now = h.current_time();
        if (position < now || position > now) h.set_current_time(position);
        for (int i = 0; i < count; ++i) {
            if (!parts || !parts[i]) continue;
            // A joint driven by the time takes its new value before its
            // children are computed from it. One damaged joint is reported
            // and the others still follow the time.
            bool failed = false;
            try {
                reevaluate_time_driven(*parts[i], h, false);
            } catch (...) {
                failed = true;
            }
            try {
                propagate_to_children(*parts[i], h, false);
            } catch (...) {
                failed = true;
            }
            if (failed) report_failure(h, "Error occurred in sequence_changed() of Tendrel !");
        }
        b.finish();
    } catch (...) {
        report_failure(h, "Error occurred in sequence_changed() of Tendrel !");
        b.abandon();
    }
}

void make_wireframe(shape& dragged) {
    if (!use_beta_functions) return;
    try {
        ref<host> h(dragged.host());
        if (!h) return;
        if (dragged.type() == shape_type_part) {
            propagate_to_children(*dragged.part(), *h, true);
            reevaluate_time_driven(*dragged.part(), *h, true);
        }
    } catch (...) {
        report_failure(dragged, "Error occurred in make_wireframe() of Tendrel !");
    }
}

} // namespace tendrel
