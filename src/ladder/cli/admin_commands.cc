// `slotladder admin ...`: the store's admin bodies on DIR's database (or
// --db's), each printing what it returns.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>
#include <memory>

#include "ladder/cli/commands.h"
#include "ladder/store/admin_commands.h"

namespace slotladder {

namespace {

// --data and --db, shared by every admin command.
std::shared_ptr<AdminTarget> add_target(CLI::App* cmd) {
  // Shared ownership, because CLI11 keeps references to these fields and fills them during the
  // parse, after this function has returned. The command's lambda copies the pointer and so keeps
  // the target alive until it runs.
  auto target = std::make_shared<AdminTarget>();
  cmd->add_option("--data", target->data_dir, "The ladder's data folder")->required();
  cmd->add_option("--db", target->db_url, "postgresql://... instead of DIR/ladder.db");
  return target;
}

// Ends the output with exactly one newline if the text lacks one; empty text prints nothing at
// all. The constant 0 lets a command return this call as its exit status, since a failure travels
// as an exception to main instead.
int print(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  if (!text.empty() && text.back() != '\n') std::fputc('\n', stdout);
  return 0;
}

}  // namespace

// Nothing here touches the store: each block registers a subcommand and pairs it with a lambda for
// main to call after the parse. The lambdas capture with [=], so they copy the shared pointers;
// capturing the block's locals by reference would leave them dangling.
std::vector<Command> add_admin_commands(CLI::App& app) {
  auto* admin = app.add_subcommand("admin", "Tokens, retiring versions, the finals, ratings, exports, replays");
  // A bare `slotladder admin` is thereby a parse error, which main turns into status 2.
  admin->require_subcommand(1);
  std::vector<Command> out;

  {
    auto* cmd = admin->add_subcommand("token", "Print a new token (and nothing else)");
    auto target = add_target(cmd);
    auto role = std::make_shared<std::string>();
    auto name = std::make_shared<std::string>();
    // The lambda below dereferences parse_role's result without testing it, so this check is what
    // keeps unknown names out. A role added to the list must also be one that parse_role knows.
    cmd->add_option("--role", *role, "admin, author or worker")
        ->required()
        ->check(CLI::IsMember({"admin", "author", "worker"}));
    cmd->add_option("--name", *name, "Who holds it: the author's name for an author token")->required();
    out.push_back({cmd, [=] {
                     // Bypasses print, so stdout holds the returned text exactly, with no newline
                     // added.
                     std::fputs(admin_token(*target, *parse_role(*role), *name).c_str(), stdout);
                     return 0;
                   }});
  }
  {
    auto* cmd = admin->add_subcommand("retire", "Retire a version: it plays no further match");
    auto target = add_target(cmd);
    auto sha = std::make_shared<std::string>();
    cmd->add_option("VERSION", *sha, "The version's SHA-256")->required();
    out.push_back({cmd, [=] { return print(admin_retire(*target, *sha)); }});
  }
  {
    auto* cmd = admin->add_subcommand("freeze", "Close submissions and play the finals between VERSIONS");
    auto target = add_target(cmd);
    auto versions = std::make_shared<std::vector<std::string>>();
    // The 10 stays in force when --pairs is not given, as the parse writes only the options it
    // meets.
    auto pairs = std::make_shared<int>(10);
    // A pairing needs two versions, so a single one is refused at the parse, before the store is
    // opened.
    cmd->add_option("VERSIONS", *versions, "The finalists' SHA-256s")->required()->expected(2, 1000);
    cmd->add_option("--pairs", *pairs, "Matches per pairing")->check(CLI::Range(1, 10000));
    out.push_back({cmd, [=] { return print(admin_freeze(*target, *versions, *pairs)); }});
  }
  {
    auto* cmd = admin->add_subcommand("recompute", "Rebuild every rating from the match log");
    auto target = add_target(cmd);
    out.push_back({cmd, [=] { return print(admin_recompute(*target)); }});
  }
  {
    auto* cmd = admin->add_subcommand("export", "Print every game as the arena's results.jsonl");
    auto target = add_target(cmd);
    out.push_back({cmd, [=] {
                     // The body writes to the stream as it goes instead of returning the text, so
                     // print has no part here.
                     admin_export(*target, std::cout);
                     std::cout.flush();
                     return 0;
                   }});
  }
  {
    auto* cmd = admin->add_subcommand("backup", "Copy the SQLite database to a new file, safely while the server runs");
    auto target = add_target(cmd);
    auto to = std::make_shared<std::string>();
    cmd->add_option("--to", *to, "The new file (it must not exist)")->required();
    out.push_back({cmd, [=] { return print(admin_backup(*target, *to)); }});
  }
  {
    auto* cmd = admin->add_subcommand("purge", "Delete the replays the retention rule lets go");
    auto target = add_target(cmd);
    auto retention = std::make_shared<RetentionConfig>();
    // The defaults are RetentionConfig's own: capture_default_str copies the field's present value
    // into the help text, so changing the struct changes both.
    cmd->add_option("--keep-last", retention->keep_last, "Replays kept of each version's last games")
        ->check(CLI::Range(0, 1000000))
        ->capture_default_str();
    cmd->add_option("--keep-top", retention->top_k, "Every replay of the top K versions")
        ->check(CLI::Range(0, 1000000))
        ->capture_default_str();
    cmd->add_option("--days", retention->purge_after_days, "Purge only replays older than this")
        ->check(CLI::Range(0.0, 1e6))
        ->capture_default_str();
    out.push_back({cmd, [=] {
                     // Filled by admin_purge through the pointer. The purge's own text comes
                     // first, then the total on a line of its own, such as `freed 2048 bytes of
                     // replays`.
                     std::uintmax_t freed = 0;
                     print(admin_purge(*target, *retention, &freed));
                     return print("freed " + std::to_string(freed) + " bytes of replays");
                   }});
  }
  return out;
}

}  // namespace slotladder
