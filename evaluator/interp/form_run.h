// Running compiled forms, shared by the files that run their nodes: form_run.cpp (the nodes but
// calls of functions) and form_calls.cpp (calls of functions and routines, dynamic calls). Only
// they include it.
#pragma once

#include "evaluator/interp/form.h"
#include "evaluator/interp/internal.h"

namespace zub::interp::detail::form {

Status run(const Form& f, const Node& n);
Status walk_node(const Node& n);
Status run_expressions(const Form& f, const Node& seq);
Status run_builtin(const Form& f, const Node& n);
Status run_read(const Form& f, const Node& n);
Status run_call(const Form& f, const Node& n);
Status run_dynamic(const Form& f, const Node& n);
// set's words given a value, stored by a set node where the native could raise nothing (form_calls.cpp).
bool set_in_place(const Form& f, const Cell& words, const Cell& value);

// run with the commonest leaves taken here, ahead of the jump through run's switch: a value, a
// local holding one, and what reads in place.
[[gnu::always_inline]] inline Status eval_node(const Form& f, const Node& n) {
    if (n.kind == Kind::local && g_locals) {
        const Cell& v = g_locals[n.value.w3];
        if (type_group::in(kPlainValue, cell::type(v))) [[likely]] {
            stack::push(v);
            return Status::normal;
        }
    } else if (n.kind == Kind::value) {
        stack::push(n.value);
        return Status::normal;
    } else if (n.pure) {
        if (Cell v; n.read(n, v)) {
            stack::push(v);
            return Status::normal;
        }
    }
    return run(f, n);
}

// Whether the value of an expression takes the operators after it: a set-word's or set-path's
// expression took them after its value, before the store, so a word after it that the store made
// an operator begins the next expression.
inline bool takes_operators(const Node& e) { return e.kind != Kind::set_word && e.kind != Kind::set_path; }

// After an expression in a place that takes its operators (a block's, an argument's, a
// set-word's): when it went on plainly, or ran code that changed what words name, or a word after
// it may hold an operator, the operators after it are taken plainly, and Status::resume then says
// where the expression ends (g_resume_at).
[[gnu::always_inline]] inline Status after_infix(const Form& f, const Node& a, Status st) {
    if (st == Status::normal) [[likely]] {
        if ((!a.runs || f.epoch == context::g_epoch) && !a.guard) [[likely]]
            return Status::normal;
        // A local after it holding no operator, its form standing: the word is as compiled.
        if (a.follower && f.epoch == context::g_epoch && !operator_after(a)) [[likely]]
            return Status::normal;
        g_resume_at = a.end;
    } else if (st != Status::resume) {
        return st;
    }
    Source s{a.block, g_resume_at};
    if (takes_operators(a)) ZUB_PASS(operators(s));
    if (s.index == a.end && st == Status::normal && f.epoch == context::g_epoch) return Status::normal;
    if (st == Status::normal) count_resume(a.kind);  // else one of its nodes resumed, counted there
    g_resume_at = s.index;
    return Status::resume;
}

// Counts a run of a form for its length and sets its locals, however it ends.
class Running {
  public:
    explicit Running(Form& f) : f_(f), saved_(g_locals) {
        ZUB_ASSERT(f.epoch == context::g_epoch);  // a form runs only at the epoch it was made at
        ++f_.running;
        g_locals = f.locals ? context::entry_of(f.locals).values : nullptr;
    }
    ~Running() {
        --f_.running;
        g_locals = saved_;
    }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

  private:
    Form& f_;
    Cell* saved_;
};

}  // namespace zub::interp::detail::form
