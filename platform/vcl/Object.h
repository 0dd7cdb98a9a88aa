#pragma once
// The base of the toolkit's objects, and the event that names a handler with its object.

namespace vcl {

class TObject {
public:
    virtual ~TObject() = default;
};

// A procedure with the object it is called for (a code-and-owner pair).
struct TNotifyEvent {
    void (*Code)(void* data, TObject* sender) = nullptr;
    void* Data = nullptr;
    explicit operator bool() const { return Code != nullptr; }
    void operator()(TObject* sender) const {
        if (Code) Code(Data, sender);
    }
};
// Binds a member function `void T::M(TObject*)` to an object.
template <class T, void (T::*M)(TObject*)>
TNotifyEvent Method(T* self) {
    return {[](void* d, TObject* s) { (static_cast<T*>(d)->*M)(s); }, self};
}

}  // namespace vcl
