// The reference host: loads the module from its file and provides everything the module asks
// of its host (allocator, callback, registry, dictionaries, streams, stream services, handle
// memory, clock), creating class instances the way an authoring host does.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/clock.h"
#include "host/dictionary.h"
#include "host/faults.h"
#include "host/memory.h"
#include "host/module_loader.h"
#include "host/registry.h"
#include "host/streams.h"

namespace zelhost {

/// The form of a module class, as DllGetClassForm reports it.
struct ClassForm {
    ZelId classId{};
    uint32_t instanceSize = 0;
    ZelCreateHook createHook = nullptr;
    ZelDestroyHook destroyHook = nullptr;
};

/// Makes an interface of one of the host's own classes; `out` receives a new reference.
using ClassFactory = std::function<ZelResult(const ZelId& iid, void** out)>;

class HostCallback;

class Host {
public:
    Host();
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    /// Loads the module file. On failure `error` says why.
    bool loadModule(const std::string& path, std::string& error);
    const ModuleLibrary& module() const { return module_; }

    /// The module's listing, without its terminating record.
    ZelResult classInfo(std::vector<ZelListingRecord>& out);
    ZelResult classForm(const ZelId& classId, ClassForm& out);
    /// Builds the registry: creates each module class that offers IZelRegister and calls
    /// Register. A class whose registration is not implemented registers nothing; the first
    /// other failure is returned after all classes were tried.
    ZelResult buildRegistry();

    /// Creates an instance of a module class or of a host class and gives its interface `iid`.
    ZelResult createInstance(const ZelId& classId, const ZelId& iid, void** out);
    template <class T>
    ZelResult create(const ZelId& classId, const ZelId& iid, ZelRef<T>& out) {
        return createInstance(classId, iid, out.putVoid());
    }
    /// Adds a class of the host's own, creatable through IZelCallback::CreateInstance.
    void registerClass(const ZelId& classId, ClassFactory factory);

    /// 0 when the module has no live interface objects.
    ZelResult canUnloadNow() const;

    IZelCallback* callback() const;
    Allocator* allocator() const { return allocator_.get(); }
    HandleMemory* handleMemory() const { return handles_.get(); }
    Clock& clock() const { return *clock_.get(); }
    Registry& registry() const { return *registry_.get(); }
    FormatCodeTable& formatCodes() { return codes_; }
    Faults& faults() { return faults_; }
    LiveCounts& counts() { return counts_; }

    /// Told every class and interface asked of createInstance, before it is made.
    using CreateObserver = std::function<void(const ZelId& classId, const ZelId& iid)>;
    void setCreateObserver(CreateObserver observer) { createObserver_ = std::move(observer); }

    /// Told the size of every write to the file streams the module asks the host for.
    void setWriteObserver(WriteObserver observer) { writeObserver_ = std::move(observer); }

    /// Whether IZelCallback::GetRegistryEnumerator gives an enumerator (the default) or null.
    void setRegistryEnumeratorAvailable(bool available) { enumeratorAvailable_ = available; }
    bool registryEnumeratorAvailable() const { return enumeratorAvailable_; }

    ZelRef<Dictionary> newDictionary();
    ZelRef<MemoryStream> newMemoryStream(std::vector<uint8_t> bytes = {});
    ZelRef<FileStream> newFileStream(const std::string& path);
    ZelRef<FileSource> newFileSource(const std::string& path);

private:
    friend class ClassInstance;
    const ClassForm* formFor(const ZelId& classId);

    struct HostClass {
        ZelId classId;
        ClassFactory factory;
    };

    // The library goes last: everything it made is released before it may unload.
    ModuleLibrary module_;
    LiveCounts counts_;
    Faults faults_;
    ZelRef<Allocator> allocator_;
    ZelRef<HandleMemory> handles_;
    ZelRef<Clock> clock_;
    ZelRef<Registry> registry_;
    ZelRef<HostCallback> callback_;
    FormatCodeTable codes_;
    std::vector<std::unique_ptr<ClassForm>> forms_;
    std::vector<HostClass> hostClasses_;
    bool enumeratorAvailable_ = true;
    WriteObserver writeObserver_;
    CreateObserver createObserver_;
};

/// The registration token the host passes to IZelRegister::Register.
void* registrationToken(Host& host);

}  // namespace zelhost
