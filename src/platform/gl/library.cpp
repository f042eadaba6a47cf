// Shader libraries and render pipelines. A library is one GLSL source with several
// entry points; a pipeline compiles that source once per stage with a `main` that
// calls the chosen entry point.
#include <cctype>
#include <string>
#include <vector>

#include "core/log.hpp"
#include "platform/gl/gl_state.hpp"
#include "platform/gpu.hpp"

namespace kestrum::platform {

using detail::kLogTarget;

namespace {

// True only for a non-empty run of ASCII letters, digits and underscores that does not start with
// a digit, so "_a1" passes and "2d" or "a-b" fail; the unsigned char casts keep the ctype calls
// defined for bytes above 127.
bool is_identifier(std::string_view s) {
    if (s.empty() || std::isdigit(static_cast<unsigned char>(s[0]))) return false;
    for (char c : s) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    }
    return true;
}

std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i])))
            ++i;
        std::size_t j = i;
        while (j < line.size() && !std::isspace(static_cast<unsigned char>(line[j])))
            ++j;
        if (j > i) out.push_back(line.substr(i, j - i));
        i = j;
    }
    return out;
}

// Ends the vertex stage: main hands the entry point its vertex and instance ids and
// flips y so that window row 0, and with it texture row 0, is the top. A batched draw
// (kestrum_instance_vertices > 0) runs its instances back to back as one list of
// vertices, so both ids come from gl_VertexID. The float quotient is off by at most
// one below 2^20 vertices (the encoder keeps batches under that); the remainder puts
// it right.
constexpr std::string_view kVertexMain = R"glsl(
uniform int kestrum_instance_vertices;
uniform int kestrum_first_instance;
uniform int kestrum_vertex_start;

void main() {
    int vertex_id = gl_VertexID;
    int instance_id = gl_InstanceID;
    if (kestrum_instance_vertices > 0) {
        int n = kestrum_instance_vertices;
        int i = int(float(gl_VertexID) / float(n));
        int v = gl_VertexID - i * n;
        if (v < 0) {
            i -= 1;
            v += n;
        } else if (v >= n) {
            i += 1;
            v -= n;
        }
        vertex_id = kestrum_vertex_start + v;
        instance_id = kestrum_first_instance + i;
    }
    KESTRUM_ENTRY(vertex_id, instance_id);
    gl_Position.y = -gl_Position.y;
}
)glsl";

// The source as one stage sees it; with an entry point the stage gets a `main`.
std::string stage_source(const std::string& source, FunctionType type, std::string_view entry) {
    std::string out = "#version 330 core\n";
    out += type == FunctionType::Vertex ? "#define KESTRUM_VERTEX 1\n"
                                        : "#define KESTRUM_FRAGMENT 1\n";
    out += "#line 1\n";
    out += source;
    // With no entry point the stage is compiled without a main, which a lone shader object allows;
    // only linking needs one.
    if (entry.empty()) return out;
    // The leading newline keeps the define off the source's last line when the source lacks a
    // trailing newline; defined after the source, KESTRUM_ENTRY is visible only to the appended
    // main.
    out += "\n#define KESTRUM_ENTRY ";
    out += entry;
    if (type == FunctionType::Vertex) {
        out += kVertexMain;
    } else {
        out += "\nvoid main() {\n    KESTRUM_ENTRY();\n}\n";
    }
    return out;
}

// A shader's or a program's info log without its trailing NULs and newlines;
// `get_length` and `get_log` are the pair of GL queries for the kind of object.
std::string info_log(GLuint object, PFNGLGETSHADERIVPROC get_length,
                     PFNGLGETSHADERINFOLOGPROC get_log) {
    // The log is sized at least 1 so `data()` is writable when GL reports length 0; the length GL
    // reports counts the terminating NUL, which is trimmed along with any trailing newlines.
    GLint length = 0;
    get_length(object, GL_INFO_LOG_LENGTH, &length);
    std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
    get_log(object, length, nullptr, log.data());
    while (!log.empty() && (log.back() == '\0' || log.back() == '\n'))
        log.pop_back();
    return log;
}

std::string shader_log(GLuint shader) {
    return info_log(shader, glGetShaderiv, glGetShaderInfoLog);
}

std::string program_log(GLuint program) {
    return info_log(program, glGetProgramiv, glGetProgramInfoLog);
}

// On success the caller owns the returned shader and must delete it; on failure the shader is
// deleted here and the error names the stage.
core::Result<GLuint> compile(const std::string& text, FunctionType type) {
    const GLuint shader =
        glCreateShader(type == FunctionType::Vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
    const char* ptr = text.c_str();
    glShaderSource(shader, 1, &ptr, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        std::string log = shader_log(shader);
        glDeleteShader(shader);
        return core::fail(
            fmt::format("{} stage: {}", type == FunctionType::Vertex ? "vertex" : "fragment", log));
    }
    return shader;
}

// Only checks that every factor and operation has a GL spelling; the converted values are thrown
// away.
bool blend_valid(const ColorAttachmentDescriptor& a) {
    using detail::gl_blend_factor;
    using detail::gl_blend_operation;
    GLenum unused = 0;
    return gl_blend_factor(a.source_rgb_blend_factor, unused) &&
           gl_blend_factor(a.destination_rgb_blend_factor, unused) &&
           gl_blend_factor(a.source_alpha_blend_factor, unused) &&
           gl_blend_factor(a.destination_alpha_blend_factor, unused) &&
           gl_blend_operation(a.rgb_blend_operation, unused) &&
           gl_blend_operation(a.alpha_blend_operation, unused);
}

}  // namespace

core::Result<std::shared_ptr<Library>> Device::new_library_with_source(std::string_view text) {
    auto source = std::make_shared<const std::string>(text);
    std::vector<Library::Entry> entries;
    std::size_t line_no = 0;
    std::size_t start = 0;
    while (start <= source->size()) {
        std::size_t end = source->find('\n', start);
        if (end == std::string::npos) end = source->size();
        ++line_no;
        const auto w = words(std::string_view(*source).substr(start, end - start));
        if (w.size() >= 2 && w[0] == "#pragma" && w[1] == "entry") {
            if (w.size() != 4 || (w[2] != "vertex" && w[2] != "fragment") || !is_identifier(w[3])) {
                return core::fail(fmt::format(
                    "line {}: an entry point is declared as '#pragma entry vertex|fragment NAME'",
                    line_no));
            }
            // Names must be unique across both stages, because new_function_with_name finds an
            // entry by name alone.
            for (const auto& e : entries) {
                if (e.name == w[3]) {
                    return core::fail(
                        fmt::format("line {}: entry point '{}' declared twice", line_no, w[3]));
                }
            }
            // `w` views the shared source, so the name is copied into its own string.
            entries.push_back({std::string(w[3]),
                               w[2] == "vertex" ? FunctionType::Vertex : FunctionType::Fragment});
        }
        start = end + 1;
    }
    // Each stage compiles on its own first, so a library reports its errors up front.
    for (auto type : {FunctionType::Vertex, FunctionType::Fragment}) {
        // Each stage is compiled only to report errors, then deleted; pipelines recompile it with
        // a main.
        auto shader = compile(stage_source(*source, type, {}), type);
        if (!shader) return std::unexpected(shader.error());
        glDeleteShader(*shader);
    }
    // The constructor is private and Device is its friend, which `std::make_shared` could not
    // reach, hence plain `new`.
    return std::shared_ptr<Library>(new Library(std::move(source), std::move(entries)));
}

// Each call makes a new Function that shares `source_`, so the function keeps the source alive
// after the library is gone.
std::shared_ptr<const Function> Library::new_function_with_name(std::string_view name) const {
    for (const auto& e : entries_) {
        if (e.name == name) {
            return std::shared_ptr<const Function>(new Function(source_, e.name, e.type));
        }
    }
    return nullptr;
}

std::vector<std::string> Library::function_names() const {
    std::vector<std::string> out;
    out.reserve(entries_.size());
    for (const auto& e : entries_)
        out.push_back(e.name);
    return out;
}

// Checks the descriptor before any compiling. Blend values are checked only when blending is
// enabled, so values left in a disabled attachment are never examined.
core::Result<std::shared_ptr<RenderPipelineState>> Device::new_render_pipeline_state(
    const RenderPipelineDescriptor& d) {
    if (!d.vertex_function || d.vertex_function->function_type() != FunctionType::Vertex) {
        return core::fail("the pipeline has no vertex function");
    }
    if (!d.fragment_function || d.fragment_function->function_type() != FunctionType::Fragment) {
        return core::fail("the pipeline has no fragment function");
    }
    detail::GlFormat unused{};
    if (!detail::gl_format(d.color_attachment.pixel_format, unused)) {
        return core::fail(fmt::format("unsupported colour attachment pixel format {}",
                                      static_cast<std::uint32_t>(d.color_attachment.pixel_format)));
    }
    if (d.color_attachment.blending_enabled && !blend_valid(d.color_attachment)) {
        return core::fail("unsupported blend factor or operation");
    }
    // Each stage is compiled from its own function's source, so the vertex and fragment functions
    // may come from different libraries.
    auto vs = compile(
        stage_source(d.vertex_function->source(), FunctionType::Vertex, d.vertex_function->name()),
        FunctionType::Vertex);
    if (!vs) return std::unexpected(vs.error());
    auto fs = compile(stage_source(d.fragment_function->source(), FunctionType::Fragment,
                                   d.fragment_function->name()),
                      FunctionType::Fragment);
    // The vertex shader is deleted here so a failed fragment stage leaves no shader behind.
    if (!fs) {
        glDeleteShader(*vs);
        return std::unexpected(fs.error());
    }
    const GLuint program = glCreateProgram();
    glAttachShader(program, *vs);
    glAttachShader(program, *fs);
    // The output binding takes effect only at link time, so it must precede `glLinkProgram`; it
    // sends `fragment_color` to colour attachment 0.
    glBindFragDataLocation(program, 0, "fragment_color");
    glLinkProgram(program);
    // The linked program keeps its code, so the shaders are detached and deleted whether or not
    // the link succeeded.
    glDetachShader(program, *vs);
    glDetachShader(program, *fs);
    glDeleteShader(*vs);
    glDeleteShader(*fs);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE) {
        std::string log = program_log(program);
        glDeleteProgram(program);
        return core::fail(fmt::format("linking {} with {}: {}", d.vertex_function->name(),
                                      d.fragment_function->name(), log));
    }
    // Binding point 0 is where the encoder's vertex bytes land; a program without the block skips
    // this.
    const GLuint block = glGetUniformBlockIndex(program, "VertexBytes0");
    if (block != GL_INVALID_INDEX) glUniformBlockBinding(program, block, 0);
    // `glUniform1i` acts on the bound program, so the program is bound just long enough to fix its
    // sampler units once, then unbound.
    glUseProgram(program);
    if (GLint loc = glGetUniformLocation(program, "vertex_buffer1"); loc >= 0) {
        glUniform1i(loc, static_cast<GLint>(detail::kBuffer1Unit));
    }
    if (GLint loc = glGetUniformLocation(program, "fragment_texture0"); loc >= 0) {
        glUniform1i(loc, static_cast<GLint>(detail::kFragmentTextureUnit));
    }
    RenderPipelineState::Locations locations;
    // A location is -1 when the program has no such active uniform; the encoder receives these
    // values through Locations.
    locations.buffer1_base = glGetUniformLocation(program, "vertex_buffer1_base");
    locations.instance_vertices = glGetUniformLocation(program, "kestrum_instance_vertices");
    locations.first_instance = glGetUniformLocation(program, "kestrum_first_instance");
    locations.vertex_start = glGetUniformLocation(program, "kestrum_vertex_start");
    glUseProgram(0);
    // A GL error here deletes the program, so a failed pipeline leaves no GL object behind.
    if (!detail::gl_ok("new_render_pipeline_state")) {
        glDeleteProgram(program);
        return core::fail("GL refused the pipeline's program");
    }
    return std::shared_ptr<RenderPipelineState>(
        new RenderPipelineState(gl_, program, d.color_attachment, locations));
}

// Takes ownership of `program`; holding the shared GL state keeps the context's owner alive while
// the program exists.
RenderPipelineState::RenderPipelineState(std::shared_ptr<detail::GlState> gl, unsigned program,
                                         ColorAttachmentDescriptor attachment, Locations locations)
    : gl_(std::move(gl)), program_(program), attachment_(attachment), locations_(locations) {}

// `gl_` is destroyed only after this body runs, so the context's owner is still alive when the
// program is deleted.
RenderPipelineState::~RenderPipelineState() {
    glDeleteProgram(program_);
}

}  // namespace kestrum::platform
