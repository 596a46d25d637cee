// Memory that tasks on worker threads work in, lent to one task at a time
// and given back when it is done, so that each task reuses what the tasks
// before it grew: there come to be as many as tasks run at once, one a
// thread, and none is shared.
#ifndef POINTS2ILDA_REUSE_POOL_HPP
#define POINTS2ILDA_REUSE_POOL_HPP

#include <cstddef>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

template <typename Thing>
class ReusePool {
public:
    // One given back before, or a new one where none is free.
    std::unique_ptr<Thing> take()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (kept.empty()) {
            std::unique_ptr<Thing> thing = std::make_unique<Thing>();
            // Room to keep every one made, so that giving back never fails.
            kept.reserve(made + 1);
            ++made;
            return thing;
        }
        std::unique_ptr<Thing> thing = std::move(kept.back());
        kept.pop_back();
        return thing;
    }

    // Of those take gave: there is room for it already.
    void giveBack(std::unique_ptr<Thing> thing) noexcept
    {
        const std::lock_guard<std::mutex> lock(mutex);
        kept.push_back(std::move(thing));
    }

private:
    std::mutex mutex;
    std::vector<std::unique_ptr<Thing>> kept;
    std::size_t made = 0;
};

#endif
