// Bound member-function calls between emulated components.
//
// A delegate is a plain value of {object, trampoline[, stored value]}. The
// trampoline is instantiated per bound member (a template parameter), so a call
// is one compare against null plus one direct-to-indirect call; a virtual member
// is dispatched through the object's own table and a member of a non-first base
// gets its adjusted `this` from the member-pointer call itself.
//
// Binding:
//   ADelegate<uint32_t, uint32_t> rd;
//   rd.bind<&Bus::read>(&bus, 0xFFFFFFFF);    // default returned when unbound
//   ADelegate<void, uint32_t, uint32_t> wr;
//   wr.bind<&Bus::write>(&bus);
//   ADelegateData<uint64_t, uint32_t, int64_t, int64_t> acc;
//   acc.bind<&Device::blockByteAccess>(dev, blockPtr);
#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>

// Empty base of every class whose members are bound into delegates.
class ADelegateAllow {};

namespace adelegate_detail {

template <typename M> struct MemberClass;
template <typename C, typename R, typename... A> struct MemberClass<R (C::*)(A...)> { using type = C; };
template <typename C, typename R, typename... A> struct MemberClass<R (C::*)(A...) const> { using type = C; };
template <typename C, typename R, typename... A> struct MemberClass<R (C::*)(A...) noexcept> { using type = C; };
template <typename C, typename R, typename... A> struct MemberClass<R (C::*)(A...) const noexcept> { using type = C; };

// The object is converted to the member's own class first (adjusting
// `this` for a non-first base), so the member is called on a pointer of its
// class.
template <auto M, typename C, typename R, typename... Args>
R trampoline(void* obj, Args... args) {
    typename MemberClass<decltype(M)>::type* self = static_cast<C*>(obj);
    return (self->*M)(std::forward<Args>(args)...);
}

template <auto M, typename C, typename R, typename U, typename... Args>
R trampolineData(void* obj, U user, Args... args) {
    typename MemberClass<decltype(M)>::type* self = static_cast<C*>(obj);
    return (self->*M)(user, std::forward<Args>(args)...);
}

}  // namespace adelegate_detail

// The form with a default (and, for a void result, the form without result).
template <typename R, typename... Args>
class ADelegate {
public:
    using Thunk = R (*)(void*, Args...);

    ADelegate() : def_() {}

    // Binds member M of obj's class; obj may be a subclass of the member's class.
    template <auto M, typename C>
    void bind(C* obj, R defaultValue = R()) {
        using Declaring = typename adelegate_detail::MemberClass<decltype(M)>::type;
        static_assert(std::is_base_of_v<Declaring, C>, "member of an unrelated class");
        object_ = obj;
        thunk_ = &adelegate_detail::trampoline<M, C, R, Args...>;
        def_ = defaultValue;
    }
    // Binds a free function taking the context pointer first.
    void bindFunction(void* ctx, Thunk fn, R defaultValue = R()) {
        object_ = fn ? ctx : nullptr;
        thunk_ = fn;
        def_ = defaultValue;
    }
    void unbind() { object_ = nullptr; }
    void setDefault(R v) { def_ = v; }
    R defaultValue() const { return def_; }
    bool isBound() const { return object_ != nullptr; }
    void* object() const { return object_; }
    Thunk thunk() const { return thunk_; }

    R callOrDefault(Args... args) const {
        return object_ ? thunk_(object_, std::forward<Args>(args)...) : def_;
    }
    R operator()(Args... args) const { return callOrDefault(std::forward<Args>(args)...); }

private:
    void* object_ = nullptr;
    Thunk thunk_ = nullptr;
    R def_;
};

// The form without result: an unbound call does nothing.
template <typename... Args>
class ADelegate<void, Args...> {
public:
    using Thunk = void (*)(void*, Args...);

    template <auto M, typename C>
    void bind(C* obj) {
        using Declaring = typename adelegate_detail::MemberClass<decltype(M)>::type;
        static_assert(std::is_base_of_v<Declaring, C>, "member of an unrelated class");
        object_ = obj;
        thunk_ = &adelegate_detail::trampoline<M, C, void, Args...>;
    }
    void bindFunction(void* ctx, Thunk fn) {
        object_ = fn ? ctx : nullptr;
        thunk_ = fn;
    }
    void unbind() { object_ = nullptr; }
    bool isBound() const { return object_ != nullptr; }
    void* object() const { return object_; }
    Thunk thunk() const { return thunk_; }

    void call(Args... args) const {
        if (object_) thunk_(object_, std::forward<Args>(args)...);
    }
    void operator()(Args... args) const { call(std::forward<Args>(args)...); }

private:
    void* object_ = nullptr;
    Thunk thunk_ = nullptr;
};

// The form with a user value: the member gets the stored value first; an
// unbound call returns 0.
template <typename R, typename U, typename... Args>
class ADelegateData {
public:
    using Thunk = R (*)(void*, U, Args...);

    template <auto M, typename C>
    void bind(C* obj, U user) {
        using Declaring = typename adelegate_detail::MemberClass<decltype(M)>::type;
        static_assert(std::is_base_of_v<Declaring, C>, "member of an unrelated class");
        object_ = obj;
        thunk_ = &adelegate_detail::trampolineData<M, C, R, U, Args...>;
        user_ = user;
    }
    void unbind() { object_ = nullptr; }
    bool isBound() const { return object_ != nullptr; }
    U userValue() const { return user_; }

    R callWithData(Args... args) const {
        return object_ ? thunk_(object_, user_, std::forward<Args>(args)...) : R(0);
    }
    R operator()(Args... args) const { return callWithData(std::forward<Args>(args)...); }

private:
    void* object_ = nullptr;
    Thunk thunk_ = nullptr;
    U user_{};
};

// The parent binding: only the trampoline is kept; the object is handed in at
// the call (a component's own parent device). A null trampoline is unbound and
// the call returns the default given at the call site.
template <typename R, typename... Args>
class ADelegateParent {
public:
    using Thunk = R (*)(void*, Args...);

    template <auto M, typename C>
    void bind() {
        using Declaring = typename adelegate_detail::MemberClass<decltype(M)>::type;
        static_assert(std::is_base_of_v<Declaring, C>, "member of an unrelated class");
        thunk_ = &adelegate_detail::trampoline<M, C, R, Args...>;
    }
    void unbind() { thunk_ = nullptr; }
    bool isBound() const { return thunk_ != nullptr; }

    // The caller passes its parent as the exact class given to bind<M, C>().
    template <typename C>
    R call(C* parent, R unboundValue, Args... args) const {
        return thunk_ ? thunk_(static_cast<void*>(parent), std::forward<Args>(args)...) : unboundValue;
    }

private:
    Thunk thunk_ = nullptr;
};
