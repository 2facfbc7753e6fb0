// A move-only owner of one callable, for jobs that capture move-only state.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

namespace Common {

// CallableBase gives one call interface whatever the functor's type, Callable stores the concrete
// object behind it, and the unique_ptr member makes the wrapper move-only.
template <typename ResultType, typename... Args>
class UniqueFunction {
    class CallableBase {
    public:
        // The functor is deleted through a base pointer, so its captures are released only because
        // this is virtual.
        virtual ~CallableBase() = default;
        virtual ResultType operator()(Args&&...) = 0;
    };

    template <typename Functor>
    class Callable final : public CallableBase {
    public:
        explicit Callable(Functor&& functor_) : functor{std::move(functor_)} {}
        ResultType operator()(Args&&... args) override {
            return functor(std::forward<Args>(args)...);
        }

    private:
        Functor functor;
    };

public:
    UniqueFunction() = default;

    // The constraint leaves moves to the move constructor instead of nesting one wrapper in
    // another. An lvalue functor is copied, an rvalue moved.
    template <typename Functor>
        requires(!std::is_same_v<std::decay_t<Functor>, UniqueFunction>)
    UniqueFunction(Functor&& functor)
        : callable{std::make_unique<Callable<std::decay_t<Functor>>>(
              std::decay_t<Functor>(std::forward<Functor>(functor)))} {}

    UniqueFunction(UniqueFunction&&) noexcept = default;
    UniqueFunction& operator=(UniqueFunction&&) noexcept = default;

    // Requires a stored callable: default-constructed and moved-from objects hold null. The const
    // covers only the pointer, so the functor may still change its own state.
    ResultType operator()(Args&&... args) const {
        return (*callable)(std::forward<Args>(args)...);
    }

    explicit operator bool() const noexcept {
        return static_cast<bool>(callable);
    }

private:
    std::unique_ptr<CallableBase> callable;
};

} // namespace Common
