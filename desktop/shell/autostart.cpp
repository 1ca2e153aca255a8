/*
 * Runs the first-run autostart rule: a one-time enable recorded by a marker, then only path
 * refreshes on later starts.
 */
#include "autostart.hpp"

#include "paths.hpp"

namespace varkolin::desktop {

AutostartEnv AutostartEnv::from_system() { return AutostartEnv{user_config_dir(), current_exe(), own_build_tree()}; }

void apply_autostart_rule(const AutostartEnv& env) {
    if (!env.exe || inside_build_tree(*env.exe, env.build_tree)) return;
    if (!autostart_default_applied(env)) {
        if (!set_autostart(env, true)) return;  // unmarked, so the next start tries again
        (void)mark_autostart_default_applied(env);
        return;
    }
    refresh_autostart_command(env);
}

}  // namespace varkolin::desktop
