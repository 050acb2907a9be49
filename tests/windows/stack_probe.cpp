#include "stack_probe.h"

// uint32_t tavrel_probe_call(const void* entry, const uint32_t* args, uint32_t count,
//                            int32_t* stackDelta)
// Pushes the arguments right to left, remembers where the stack pointer must be
// once a __stdcall callee has removed them, calls, stores the difference and
// restores the stack whatever the callee did. esi and edi are preserved by
// callees of either convention.
asm(R"(
    .text
    .globl _tavrel_probe_call
    .def _tavrel_probe_call; .scl 2; .type 32; .endef
_tavrel_probe_call:
    pushl %ebp
    movl %esp, %ebp
    pushl %esi
    pushl %edi
    movl %esp, %esi
    movl 16(%ebp), %ecx
    movl 12(%ebp), %edx
1:  testl %ecx, %ecx
    jz 2f
    pushl -4(%edx,%ecx,4)
    decl %ecx
    jmp 1b
2:  call *8(%ebp)
    movl %esp, %ecx
    subl %esi, %ecx
    movl 20(%ebp), %edx
    movl %ecx, (%edx)
    movl %esi, %esp
    popl %edi
    popl %esi
    popl %ebp
    ret
)");

extern "C" uint32_t tavrel_probe_call(const void* entry, const uint32_t* args, uint32_t count,
                                      int32_t* stackDelta);

namespace probe {

CallResult call(const void* entryPoint, const std::vector<uint32_t>& args) {
    CallResult result{};
    result.status = tavrel_probe_call(entryPoint, args.data(), static_cast<uint32_t>(args.size()),
                                      &result.stackDelta);
    return result;
}

}  // namespace probe
