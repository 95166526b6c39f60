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

/// The form of a module class, as DllGetClassForm reports it, and the module it comes from.
struct ClassForm {
    ZelId classId{};
    uint32_t instanceSize = 0;
    ZelCreateHook createHook = nullptr;
    ZelDestroyHook destroyHook = nullptr;
    const ModuleLibrary* module = nullptr;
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

    /// Loads one more module file; the first one loaded is the main module. A file already
    /// loaded is not loaded again. On failure `error` says why and nothing changes.
    bool loadModule(const std::string& path, std::string& error);
    /// Whether the file at `path` is loaded as a module (under this name or another).
    bool hasModule(const std::string& path) const;
    /// The main module (the first loaded).
    const ModuleLibrary& module() const;
    /// Every loaded module, in load order.
    size_t moduleCount() const { return modules_.size(); }
    const ModuleLibrary& module(size_t index) const { return *modules_[index].library; }

    /// The listing of every module, in load order, without terminating records.
    ZelResult classInfo(std::vector<ZelListingRecord>& out);
    /// The listing of one module, without its terminating record.
    ZelResult classInfo(size_t moduleIndex, std::vector<ZelListingRecord>& out);
    /// The form of the class from the module that serves it (the last loaded that has it).
    ZelResult classForm(const ZelId& classId, ClassForm& out);
    /// The form of the class in one module.
    ZelResult classForm(size_t moduleIndex, const ZelId& classId, ClassForm& out);
    /// Builds the registry: creates each class of each module that offers IZelRegister, from
    /// that module, and calls Register. A class whose registration is not implemented registers
    /// nothing; the first other failure is returned after all classes were tried. From
    /// `firstModule` on only: modules loaded after the registry was built register after those
    /// before them, as they would have had all been loaded first.
    ZelResult buildRegistry(size_t firstModule = 0);

    /// Creates an instance of a module class or of a host class and gives its interface `iid`.
    /// Where several modules offer the pair, the last loaded serves it: a later module may
    /// extend a class of an earlier one and replace what it offers.
    ZelResult createInstance(const ZelId& classId, const ZelId& iid, void** out);
    /// As createInstance, for the interface T names; on failure `out` is empty.
    template <ZelInterface T>
    ZelResult create(const ZelId& classId, ZelRef<T>& out) {
        const ZelResult r = createInstance(classId, ZelIidOf<T>::value, out.putVoid());
        if (r < 0) (void)out.detach();
        return r;
    }
    /// Interface `iid` seen as T, for the views a class offers under an identifier that is not
    /// T's own (a filter asked for by its kind and driven as IZelSoundFilter, a reader variant
    /// asked for as the reader): the caller vouches that `iid` gives a T. Anything else takes
    /// the form above, which cannot pair a wrong identifier.
    template <class T>
    ZelResult create(const ZelId& classId, const ZelId& iid, ZelRef<T>& out) {
        const ZelResult r = createInstance(classId, iid, out.putVoid());
        if (r < 0) (void)out.detach();
        return r;
    }
    /// Adds a class of the host's own, creatable through IZelCallback::CreateInstance.
    void registerClass(const ZelId& classId, ClassFactory factory);

    /// 0 when no module has live interface objects.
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
    struct LoadedModule {
        std::unique_ptr<ModuleLibrary> library;
        std::vector<ZelListingRecord> listing;  // read once when loaded
    };
    /// The module that serves (classId, iid): the last loaded offering the pair, else the last
    /// loaded that has the class at all (which then refuses the interface); -1 for none.
    int moduleFor(const ZelId& classId, const ZelId& iid) const;
    const ClassForm* formFor(size_t moduleIndex, const ZelId& classId);
    ZelResult createIn(size_t moduleIndex, const ZelId& classId, const ZelId& iid, void** out);
    /// The interface `iid` of an instance made by `form`'s module: from the module that serves
    /// the pair when its form of the class has the same size, else from the instance's own.
    ZelResult queryInstance(void* instance, const ClassForm& form, const ZelId& iid, void** out);

    struct HostClass {
        ZelId classId;
        ClassFactory factory;
    };

    // The libraries go last: everything they made is released before they may unload. They
    // unload in the reverse order of loading.
    std::vector<LoadedModule> modules_;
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
