// A program's context: the records that hold its globals and the pointers
// through which its code reaches them.
//
// A program names its pointers once:
//
//     using TonebookContext = dosrt::Context<tb, tk, tt, ih>;
//
// and the runtime does the rest. At start the record (one part per pointer,
// each value-initialised, so default member values are its start values) is
// placed in the program's image at PSP:0100h and every pointer is pointed at
// its part; when the program ends (return, exit, staying resident, the
// machine switched off) the pointers are put back as they were found. A
// resident program's handler binds the same pointers to the record in the
// resident block for the time of one call (Context::Bound).
#pragma once

#include <new>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "dosrt/dosrt.h"
#include "pc/dos/dos.h"

namespace dosrt {

namespace detail {
template <class... Parts> struct Record : Parts... {};
// One part needs no wrapper: the record is the part itself, at offset 0.
template <class Part> struct Record<Part> : Part {};
template <auto& P> using part_of = std::remove_pointer_t<std::remove_reference_t<decltype(P)>>;
}  // namespace detail

template <auto&... Pointers> class Context {
public:
    using Record = detail::Record<detail::part_of<Pointers>...>;
    static_assert(std::is_trivially_copyable_v<Record>, "a program's globals are plain records");

    // Points every pointer at its part of r while alive; puts back the
    // pointers found before.
    class Bound {
    public:
        explicit Bound(Record* r) : saved_(Pointers...) { ((Pointers = r), ...); }
        // The record at seg:0100h, the image of a program loaded at seg.
        explicit Bound(uint16_t seg) : Bound(machine().obj<Record>(pc::FarPtr(seg, 0x0100))) {}
        ~Bound() { std::tie(Pointers...) = saved_; }
        Bound(const Bound&) = delete;
        Bound& operator=(const Bound&) = delete;

    private:
        std::tuple<std::remove_reference_t<decltype(Pointers)>...> saved_;
    };

    // A fresh record in the running program's image.
    static Record* place() { return new (machine().host(image(), sizeof(Record))) Record{}; }

    // The program as DOS runs it: its image holds the record, and main runs
    // with the pointers bound to it.
    template <class Main> static pc::Program program(std::string name, Main main) {
        pc::Program p;
        p.name = std::move(name);
        p.image_bytes = sizeof(Record);
        p.entry = [main](const std::string& args) {
            Bound bound(place());
            return main(args);
        };
        return p;
    }
};

}  // namespace dosrt
