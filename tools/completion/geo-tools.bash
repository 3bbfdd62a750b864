# Bash completion for the geoexport tools: geo-inspect, geo-render,
# geo-convert, geo-copy, geo-diff, geo-demo and geo-sample. Installed under each
# tool's name in bash-completion's completions folder.

# _geo_tools_options TOOL: the options TOOL takes, as its --help lists them.
_geo_tools_options()
{
    case $1 in
        geo-inspect) echo "-r --records -j --json -s --strict -h --help --version" ;;
        geo-render)
            echo "-o --output -f --format --output-dir -l --layer --all-visible --encoding" \
                "--dim-style --html -h --help --version"
            ;;
        geo-convert)
            echo "-o --output -f --format --output-dir -l --layer --all-visible --encoding --dim-style" \
                "--units --strict --tolerance --layout --layer-table --report --max-elements --max-depth" \
                "--max-fit-samples -h --help --version"
            ;;
        geo-diff) echo "-t --tolerance -H --header -w --world -j --json -h --help --version" ;;
        geo-demo) echo "-L --library -h --help --version" ;;
        geo-copy | geo-sample) echo "-h --help --version" ;;
    esac
}

_geo_tools()
{
    local cur prev words cword
    _init_completion || return
    local tool=${1##*/}

    # The value of an option that takes one.
    case $prev in
        -o | --output | --layer-table | --report)
            _filedir
            return
            ;;
        --output-dir)
            _filedir -d
            return
            ;;
        -f | --format)
            if [[ $tool == geo-convert ]]; then
                COMPREPLY=($(compgen -W "dxf geo" -- "$cur"))
            else
                COMPREPLY=($(compgen -W "svg html png pdf" -- "$cur"))
            fi
            return
            ;;
        -l | --layer | -t | --tolerance | --layout | --max-elements | --max-depth | --max-fit-samples)
            return
            ;;
        --encoding)
            COMPREPLY=($(compgen -W "cp1252 latin-1 utf-8" -- "$cur"))
            return
            ;;
        --dim-style)
            COMPREPLY=($(compgen -W "iso ansi" -- "$cur"))
            return
            ;;
        --units)
            COMPREPLY=($(compgen -W "none mm cm m um in ft" -- "$cur"))
            return
            ;;
        -L | --library)
            _filedir '@(so|so.+([0-9])|dll)'
            return
            ;;
    esac

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$(_geo_tools_options "$tool")" -- "$cur"))
        return
    fi
    # Operands: geometry files to read (geo-convert also reads DXF), or
    # any file to write.
    case $tool in
        geo-inspect | geo-render | geo-diff) _filedir geo ;;
        geo-convert) _filedir '@(geo|dxf)' ;;
        *) _filedir ;;
    esac
} &&
    complete -F _geo_tools geo-inspect geo-render geo-convert geo-copy geo-diff geo-demo geo-sample
