#!/usr/bin/env python3
"""Writes the module builder's emitter methods from the SPIR-V grammar files.

Usage: generate_emitters.py CORE_GRAMMAR GLSL_GRAMMAR OUT_INC OUT_CPP

OUT_INC holds the declarations that go inside class Sirit::Module (template
methods with their bodies), OUT_CPP the bodies of the other methods.

Naming: type declarations are Type<Name> (OpTypeInt -> TypeInt), constant
declarations are Constant<Name> (OpConstantNull -> ConstantNull), every other
instruction keeps its opcode name (OpIAdd), and each GLSL.std.450 instruction
is Op<Name> (FAbs -> OpFAbs). Instructions whose encoding the module writes by
hand (variables, labels, decorations, names, modes, entry points, constants
with literal values, switches) are left to module.h.
"""
import json
import keyword
import re
import sys

# Written by hand in module.h / module.cpp.
HAND_WRITTEN = {
    'OpNop', 'OpVariable', 'OpLabel', 'OpSwitch', 'OpConstant', 'OpSpecConstant',
    'OpExtInst', 'OpExtInstImport', 'OpExtension', 'OpCapability', 'OpMemoryModel',
    'OpEntryPoint', 'OpExecutionMode', 'OpExecutionModeId', 'OpDecorate',
    'OpMemberDecorate', 'OpName', 'OpMemberName', 'OpTypeForwardPointer',
}
# Classes the module places outside function bodies; only the hand-written
# instructions of these classes are offered.
SKIPPED_CLASSES = {'Debug', 'Annotation', 'Mode-Setting', 'Extension', '@exclude'}

CXX_RESERVED = set(keyword.kwlist) | {
    'default', 'operator', 'register', 'signed', 'unsigned', 'int', 'float', 'double',
    'char', 'short', 'long', 'const', 'volatile', 'union', 'struct', 'enum', 'template',
    'typename', 'new', 'delete', 'this', 'switch', 'case', 'goto', 'friend', 'public',
    'private', 'protected', 'virtual', 'static', 'auto', 'bool', 'void', 'sizeof',
    'inline', 'explicit', 'export', 'extern', 'mutable', 'namespace', 'using', 'throw',
    'catch', 'try', 'typedef', 'alignas', 'alignof', 'concept', 'requires', 'offset',
    'constexpr', 'decltype', 'noexcept', 'nullptr', 'thread_local', 'asm',
}


def param_name(operand, index, used):
    raw = operand.get('name', '')
    raw = raw.split(',')[0].strip().strip("'")
    if not raw:
        raw = operand['kind']
    name = re.sub(r'(?<=[a-z0-9])(?=[A-Z])', '_', raw)
    name = re.sub(r'[^A-Za-z0-9]+', '_', name).strip('_').lower() or f'operand_{index}'
    if name[0].isdigit():
        name = 'v_' + name
    if name in CXX_RESERVED:
        name += '_'
    base, n = name, 2
    while name in used:
        name = f'{base}_{n}'
        n += 1
    used.add(name)
    return name


class Kinds:
    def __init__(self, grammar):
        self.category = {k['kind']: k['category'] for k in grammar['operand_kinds']}
        self.has_parameters = {
            k['kind'] for k in grammar['operand_kinds']
            if any(e.get('parameters') for e in k.get('enumerants', []))
        }

    def cxx_type(self, kind):
        if kind in ('IdRef', 'IdScope', 'IdMemorySemantics'):
            return 'Id'
        if kind in ('LiteralInteger', 'LiteralExtInstInteger', 'LiteralSpecConstantOpInteger'):
            return 'std::uint32_t'
        if kind == 'LiteralString':
            return 'std::string_view'
        cat = self.category.get(kind)
        if cat == 'ValueEnum':
            return f'spv::{kind}'
        if cat == 'BitEnum':
            return f'spv::{kind}Mask'
        return None


def signature(inst, kinds):
    """Returns (params, args, is_template) or None when unsupported.

    params: C++ parameter declarations after the result type; args: the
    expressions passed on to the encoder, in operand order.
    """
    operands = [o for o in inst.get('operands', []) if o['kind'] not in ('IdResultType', 'IdResult')]
    params, args, used = [], [], set()
    tail = False  # once an optional operand is met, the rest are optional too
    for index, operand in enumerate(operands):
        kind, quant = operand['kind'], operand.get('quantifier', '')
        if quant == '*' or kind.startswith('Pair') or kind == 'LiteralContextDependentNumber':
            if kind == 'LiteralContextDependentNumber':
                return None
            params.append('Ts&&... operands')
            args.append('std::forward<Ts>(operands)...')
            return params, args, True
        cxx = kinds.cxx_type(kind)
        if cxx is None:
            return None
        name = param_name(operand, index, used)
        if quant == '?' or tail:
            tail = True
            params.append(f'std::optional<{cxx}> {name} = std::nullopt')
        else:
            params.append(f'{cxx} {name}')
        args.append(name)
        if kind in kinds.has_parameters:
            # The mask's parameters (ids or literals) follow it.
            params.append('Ts&&... operands')
            args.append('std::forward<Ts>(operands)...')
            return params, args, True
    return params, args, False


def method(name, ret, params, body, is_template, out_inc, out_cpp):
    plist = ', '.join(params)
    if is_template:
        out_inc.append(f'    template <typename... Ts>\n    {ret} {name}({plist}) {{\n        {body}\n    }}')
    else:
        out_inc.append(f'    {ret} {name}({plist});')
        defn = re.sub(r' = std::nullopt', '', plist)
        out_cpp.append(f'{ret} Module::{name}({defn}) {{\n    {body}\n}}')


def generate(core, glsl):
    kinds = Kinds(core)
    out_inc, out_cpp, names = [], [], set()
    for inst in core['instructions']:
        opname, cls = inst['opname'], inst['class']
        if opname in HAND_WRITTEN or cls in SKIPPED_CLASSES:
            continue
        kinds_present = [o['kind'] for o in inst.get('operands', [])]
        has_type = 'IdResultType' in kinds_present
        has_result = 'IdResult' in kinds_present
        sig = signature(inst, kinds)
        if sig is None:
            continue
        params, args, is_template = sig
        op = f'spv::Op::{opname}'
        rest = ''.join(', ' + a for a in args)
        if cls == 'Type-Declaration':
            if not has_result or has_type:
                continue
            name = 'Type' + opname[len('OpType'):]
            body = f'return Declare({op}, std::nullopt{rest});'
            ret = 'Id'
        elif cls == 'Constant-Creation':
            if not (has_type and has_result):
                continue
            name = opname[len('Op'):]
            # Specialisation constants each carry their own identity.
            call = 'DeclareUnique' if name.startswith('Spec') else 'Declare'
            params = ['Id result_type'] + params
            body = f'return {call}({op}, result_type{rest});'
            ret = 'Id'
        else:
            if has_result and not has_type:
                continue
            name = opname
            if has_result:
                params = ['Id result_type'] + params
                body = f'return Emit({op}, result_type{rest});'
                ret = 'Id'
            else:
                body = f'EmitVoid({op}{rest});'
                ret = 'void'
        if name in names:
            raise SystemExit(f'duplicate emitter name {name}')
        names.add(name)
        method(name, ret, params, body, is_template, out_inc, out_cpp)
    for inst in glsl['instructions']:
        name = 'Op' + inst['opname']
        if name in names:
            raise SystemExit(f'GLSL.std.450 name {name} clashes with a core instruction')
        names.add(name)
        used, params, args = set(), ['Id result_type'], []
        for index, operand in enumerate(inst.get('operands', [])):
            pname = param_name(operand, index, used)
            params.append(f'Id {pname}')
            args.append(pname)
        body = (f'return OpExtInst(result_type, GetGLSLstd450(), {inst["opcode"]}u'
                + ''.join(f', {a}' for a in args) + ');')
        method(name, 'Id', params, body, False, out_inc, out_cpp)
    return out_inc, out_cpp


def main():
    core_path, glsl_path, inc_path, cpp_path = sys.argv[1:5]
    with open(core_path) as f:
        core = json.load(f)
    with open(glsl_path) as f:
        glsl = json.load(f)
    inc, cpp = generate(core, glsl)
    header = '// Generated by generate_emitters.py from the SPIR-V grammar; do not edit.\n'
    with open(inc_path, 'w') as f:
        f.write(header + '\n'.join(inc) + '\n')
    with open(cpp_path, 'w') as f:
        f.write(header + '#include "spirv_builder/module.h"\n\nnamespace Sirit {\n\n'
                + '\n\n'.join(cpp) + '\n\n}  // namespace Sirit\n')


if __name__ == '__main__':
    main()
