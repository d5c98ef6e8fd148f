// Every boundary interface, called once, so that clang lays out (and, with
// -fdump-vtable-layouts, prints) its table; see vtable_check.sh.
#include "host/component.h"
#include "host/dialog.h"
#include "host/host.h"
#include "host/motion.h"
#include "host/shape.h"
#include "host/stream.h"
#include "host/time_settings.h"
#include "host/updater.h"

using namespace tendrel;

void touch(unknown_interface* u, plugin_interface* p, attribute_interface* a, counted* c, messenger* m, host* h,
           shape* s, part* pt, stream* st, motion* mo, dialog* d, time_settings* t, updater* up) {
    u->is_valid();
    p->flags_query(0);
    a->value_query_14(0);
    c->release();
    m->is_japanese();
    h->version();
    s->type();
    pt->kind();
    st->size();
    mo->value();
    d->run();
    t->scale();
    up->update();
}
