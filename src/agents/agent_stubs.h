// The file agents' interfaces, not importing or exporting yet.
#pragma once

#include "frame/stubs.h"

namespace zel {

// Supplies fallback bodies for the agents' reader, stream reader, writer and receptor interfaces:
// each method returns kResultNotImplemented and touches neither its arguments nor any state. A
// concrete class passes itself as Self, which goes on to ZelObject, and overrides the methods it
// supports; the rest keep this answer. No output is written, so a caller must check the result
// before using a count, pointer or record it passed in. Calls need no order here, since nothing is
// remembered between them. The reader base leaves Iface open so that the file and resource readers
// can share it.
template <class Self, class Iface>
class NotImplementedReader : public ZelObject<Self, Iface> {
public:
    ZelResult ZEL_CALL CountReceptorTypes(int32_t*) override { return kResultNotImplemented; }
    ZelResult ZEL_CALL GetReceptorType(int32_t, ZelId*) override { return kResultNotImplemented; }
    ZelResult ZEL_CALL SetSource(IZelUnknown*) override { return kResultNotImplemented; }
    ZelResult ZEL_CALL SetSettings(IZelDictionary*) override { return kResultNotImplemented; }
    ZelResult ZEL_CALL GetSettings(IZelDictionary**) override { return kResultNotImplemented; }
    ZelResult ZEL_CALL NewSettings(IZelDictionary**) override { return kResultNotImplemented; }
    ZelResult ZEL_CALL QueryOption(const char*, int32_t*) override { return kResultNotImplemented; }
    ZelResult ZEL_CALL CheckOption(int32_t, int32_t) override { return kResultNotImplemented; }
    ZelResult ZEL_CALL GetItemCount(int32_t*) override { return kResultNotImplemented; }
    ZelResult ZEL_CALL GetItemSelector(int32_t, char*, IZelDictionary**) override { return kResultNotImplemented; }
    ZelResult ZEL_CALL SelectItem(IZelDictionary*) override { return kResultNotImplemented; }
    ZelResult ZEL_CALL ReadInto(IZelUnknown*, const ZelId*) override { return kResultNotImplemented; }
};

// Adds OpenSourceStream, which the shared base does not override, to the methods common to both
// kinds of reader.
template <class Self>
class NotImplementedFileReader : public NotImplementedReader<Self, IZelFileReader> {
public:
    ZelResult ZEL_CALL OpenSourceStream(IZelUnknown*, IZelStream**) override { return kResultNotImplemented; }
};

// Iface differs from the file reader's, so this is a separate instantiation of the shared base,
// and OpenSourceStream has to be overridden here again.
template <class Self>
class NotImplementedResourceReader : public NotImplementedReader<Self, IZelResourceReader> {
public:
    ZelResult ZEL_CALL Ignore(int32_t) override { return kResultNotImplemented; }
    ZelResult ZEL_CALL OpenSourceStream(IZelUnknown*, IZelStream**) override { return kResultNotImplemented; }
};

// Derives from ZelObject directly, because IZelStreamReader has its own set of methods and the
// shared reader base would not fit it: an override there without a counterpart in the interface
// does not compile.
template <class Self>
class NotImplementedStreamReader : public ZelObject<Self, IZelStreamReader> {
public:
    ZelResult ZEL_CALL ConnectReceptor(IZelUnknown*, const ZelId*) override { return kResultNotImplemented; }
    ZelResult ZEL_CALL CountReceptors(int32_t*) override { return kResultNotImplemented; }
    ZelResult ZEL_CALL GetReceptor(int32_t, IZelUnknown**) override { return kResultNotImplemented; }
    ZelResult ZEL_CALL Deliver(IZelStream*) override { return kResultNotImplemented; }
    // Slot 7 of the interface, with ReadMarkers, ReadLoops and ApplyLoops in 8 to 10. The matching
    // AgentFormatOps functions take self and the callback ahead of these arguments, so a class
    // that forwards to them must supply both.
    ZelResult ZEL_CALL Parse(IZelStream*, IZelReceptorAnchor*, SoundFormat*) override { return kResultNotImplemented; }
    // A format's parse reaches this through self, as the AIFF one does at a marker chunk, so
    // overriding Parse alone leaves it calling this stub.
    ZelResult ZEL_CALL ReadMarkers(IZelStream*, IZelDictionary**) override { return kResultNotImplemented; }
    ZelResult ZEL_CALL ReadLoops(IZelStream*, IZelDictionary**) override { return kResultNotImplemented; }
    // Not the same as noApplyLoops, which answers kResultOk for a format that has nothing to do
    // here.
    ZelResult ZEL_CALL ApplyLoops(SoundFormat*, IZelDictionary*, IZelDictionary*) override {
        return kResultNotImplemented;
    }
    ZelResult ZEL_CALL SendAnchors(IZelReceptorAnchor*, IZelDictionary*) override { return kResultNotImplemented; }
    ZelResult ZEL_CALL PumpSamples(IZelStream*, IZelReceptorSoundBuffer*, uint32_t) override {
        return kResultNotImplemented;
    }
    ZelResult ZEL_CALL AttachDecompressor() override { return kResultNotImplemented; }
};

template <class Self>
class NotImplementedWriter : public ZelObject<Self, IZelWriter> {
public:
    ZelResult ZEL_CALL CountReceptorTypes(int32_t*) override { return kResultNotImplemented; }
    ZelResult ZEL_CALL GetReceptorType(int32_t, ZelId*) override { return kResultNotImplemented; }
    ZelResult ZEL_CALL SetSourceReader(IZelReader*) override { return kResultNotImplemented; }
    ZelResult ZEL_CALL SetSettings(IZelDictionary*) override { return kResultNotImplemented; }
    ZelResult ZEL_CALL GetSettings(IZelDictionary**) override { return kResultNotImplemented; }
    ZelResult ZEL_CALL NewSettings(IZelDictionary**) override { return kResultNotImplemented; }
    ZelResult ZEL_CALL QueryOption(const char*, int32_t*) override { return kResultNotImplemented; }
    ZelResult ZEL_CALL GetSizeHint(int32_t*) override { return kResultNotImplemented; }
    ZelResult ZEL_CALL WriteToFile(const char*) override { return kResultNotImplemented; }
    ZelResult ZEL_CALL WriteToStream(IZelStream*) override { return kResultNotImplemented; }
    // Slot 13, behind AgentFormatOps::writeFile. There the first dictionary is the format and the
    // second the anchor list; both have one type, so the compiler does not notice a swap.
    ZelResult ZEL_CALL WriteFile(IZelStream*, IZelDictionary*, IZelDictionary*, IZelStream*) override {
        return kResultNotImplemented;
    }
};

template <class Self>
class NotImplementedReceptorSoundStream : public ZelObject<Self, IZelReceptorSoundStream> {
public:
    ZelResult ZEL_CALL Attach(IZelUnknown*) override { return kResultNotImplemented; }
    ZelResult ZEL_CALL Detach(IZelUnknown*) override { return kResultNotImplemented; }
    ZelResult ZEL_CALL Negotiate(int32_t, int32_t*, int32_t, int32_t, int32_t*, int32_t, ZelId*, int32_t,
                                 ZelId*) override {
        return kResultNotImplemented;
    }
    ZelResult ZEL_CALL SetFormat(const SoundFormat*) override { return kResultNotImplemented; }
    ZelResult ZEL_CALL SetStream(IZelStream*) override { return kResultNotImplemented; }
    ZelResult ZEL_CALL SetAnchorList(IZelDictionary*) override { return kResultNotImplemented; }
    // All three pointers stay as the caller left them, not set to null.
    ZelResult ZEL_CALL GetReceived(IZelStream**, IZelDictionary**, IZelDictionary**) override {
        return kResultNotImplemented;
    }
};

template <class Self>
class NotImplementedReceptorAnchor : public ZelObject<Self, IZelReceptorAnchor> {
public:
    ZelResult ZEL_CALL Attach(IZelUnknown*) override { return kResultNotImplemented; }
    ZelResult ZEL_CALL Detach(IZelUnknown*) override { return kResultNotImplemented; }
    ZelResult ZEL_CALL BeginAnchors(int32_t*, int32_t*) override { return kResultNotImplemented; }
    // Takes no reference to the dictionary, so ownership stays with the caller.
    ZelResult ZEL_CALL AddAnchor(IZelDictionary*) override { return kResultNotImplemented; }
    ZelResult ZEL_CALL EndAnchors() override { return kResultNotImplemented; }
};

}  // namespace zel
