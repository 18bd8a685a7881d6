// Statements the coroutine check must report (marked "finds") and must pass.
Task<void> cases()
{
    co_await open(http, { a, b });                            // finds
    co_await open(http, Meta { a, b });                       // finds
    co_await upload(meta, [progress](auto m) { send(m); });   // finds
    auto r = co_await sum(take([big] { return big; }), 1);    // finds
    co_return co_await later(std::move(x), [&] { return 1; }); // finds
    if (auto got = co_await fetch(url, Options {}); !got) {   // finds
        co_return;
    }

    auto on_progress = [progress](auto m) { send(m); };
    co_await upload(meta, std::move(on_progress));
    auto [error, size] = co_await read(buffer[0], token);
    for (auto piece : co_await pieces(list[1])) {
        auto keep = [piece] { return piece; };
    }
    co_spawn(executor, [&]() -> Task<void> { co_await step(); }, detached);
    auto after = make([sink](auto m) { send(m); });
    co_spawn(co_await executor(), task(std::move(after)), detached);
    auto text = "co_await f({ a })"; // co_await g([x] {})
}
